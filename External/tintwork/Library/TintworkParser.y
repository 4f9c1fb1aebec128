/* Grammar of Tintwork shader text. Render state goes into a stack of scopes so that what a
   category or sub-shader sets is inherited by what it contains; each pass copies the state in
   force when it ends. The first syntax error ends the parse. */

%define api.pure full
%define api.prefix {tintwork_yy}
%define parse.error simple
%expect 0

%parse-param {Tintwork::ParseContext* context} {void* scanner}
%lex-param {void* scanner}

%code requires {
namespace Tintwork { struct ParseContext; }

// Semantic values stay trivially copyable so that the parser stack can grow by plain copies.
struct TintworkFloatValue
{
    float value;
    int property;
};
struct TintworkVectorValue
{
    TintworkFloatValue components[4];
    int vectorProperty;
};
}

%code provides {
int tintwork_yylex(TINTWORK_YYSTYPE* value, void* scanner);
void tintwork_yyerror(Tintwork::ParseContext* context, void* scanner, const char* message);
}

%code {
#include <cstdlib>
#include <string>

#include "External/tintwork/Library/TintworkParseContext.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/Word.h"

// The parser stack starts with room for 200 states and doubles up to 10000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

namespace
{
using namespace Tintwork;

// Takes ownership of a token text from the scanner.
std::string TakeText(char* text)
{
    std::string result(text);
    std::free(text);
    return result;
}

int PropertyIndex(char* name)
{
    int index = FastPropertyName(name).index;
    std::free(name);
    return index;
}

FloatVal ToFloatVal(const TintworkFloatValue& v)
{
    FloatVal result(v.value);
    result.property = v.property;
    return result;
}

VectorVal ToVectorVal(const TintworkVectorValue& v)
{
    VectorVal result;
    for (int i = 0; i < 4; ++i)
        result.components[i] = ToFloatVal(v.components[i]);
    result.vectorProperty = v.vectorProperty;
    return result;
}

TintworkVectorValue MakeVector(TintworkFloatValue x, TintworkFloatValue y, TintworkFloatValue z, TintworkFloatValue w)
{
    TintworkVectorValue v;
    v.components[0] = x;
    v.components[1] = y;
    v.components[2] = z;
    v.components[3] = w;
    v.vectorProperty = -1;
    return v;
}

TintworkFloatValue Constant(float value)
{
    return TintworkFloatValue{value, -1};
}

void InsertTags(TagMap& into, const TagMap& tags)
{
    for (const auto& tag : tags)
        into.insert(tag);
}

// The renderer names a sub-program's platform text is searched for, by renderer kind.
const char* RendererPlatformName(int rendererKind)
{
    switch (rendererKind)
    {
        case 0: return "opengl";
        case 1: return "d3d9";
        case 2: return "d3d11";
        case 3: return "ps3";
        case 6: return "xbox360";
        case 8: return "gles ";
        case 9: return "molehill";
        case 10: return "glesdesktop ";
        default: return nullptr;
    }
}

bool IsSubProgramForRenderer(const std::string& platforms, int rendererKind)
{
    if (rendererKind == 5)
        return false;
    const char* name = RendererPlatformName(rendererKind);
    return name == nullptr || platforms.find(name) != std::string::npos;
}

void BeginSubProgram(ParseContext* context, bool keep)
{
    context->subProgram = std::make_unique<ParsedSubProgram>();
    context->skipSubProgram = !keep;
}

void EndSubProgram(ParseContext* context)
{
    if (!context->skipSubProgram)
        context->programList->push_back(std::move(context->subProgram));
    context->subProgram.reset();
    context->skipSubProgram = false;
}

void EndProgramBlock(ParseContext* context, const std::string& type)
{
    std::unique_ptr<ParsedSubProgramList>* slot = nullptr;
    if (type == "vp")
        slot = &context->vertexPrograms;
    else if (type == "fp")
        slot = &context->fragmentPrograms;
    if (!slot)
    {
        context->errors->AddShaderError("Shader program had errors", context->line, false, 0);
        context->programList.reset();
        return;
    }
    if (*slot)
        context->errors->AddShaderError(Format("Shader program of type '%s' already exists", type.c_str()), context->line,
                                        false, 0);
    *slot = std::move(context->programList);
}

void EndNormalPass(ParseContext* context)
{
    auto pass = std::make_unique<ParsedNormalPass>();
    pass->state = context->State();
    pass->stages = std::move(context->stages);
    pass->vertexPrograms = std::move(context->vertexPrograms);
    pass->fragmentPrograms = std::move(context->fragmentPrograms);
    context->stages.clear();
    context->passes.push_back(std::move(pass));
    context->PopState();
}

void EndSubShader(ParseContext* context)
{
    auto subShader = std::make_unique<ParsedSubShader>();
    subShader->passes = std::move(context->passes);
    subShader->tags = context->State().tags;
    subShader->lod = context->State().lod;
    context->passes.clear();
    context->shader->subShaders.push_back(std::move(subShader));
    context->PopState();
}

uint32_t CombinerScale(int modifier)
{
    return modifier == 0 ? 1u : uint32_t(modifier);
}
}
}

%union {
    float number;
    int value;
    unsigned int word;
    char* text;
    TintworkFloatValue floatValue;
    TintworkVectorValue vectorValue;
}

%token SHADER PROPERTIES SUBSHADER CATEGORY PASS GRABPASS USEPASS FALLBACK DEPENDENCY
%token TAGS NAME LOD PROGRAM SUBPROGRAM BINDCHANNELS BIND RANGE
%token MATERIAL AMBIENT DIFFUSE SPECULAR EMISSION SHININESS LIGHTING SEPARATESPECULAR COLOR
%token ZWRITE OFFSET ALPHATOMASK CULL BLEND ZTEST ALPHATEST COLORMASK_KEYWORD FOG_KEYWORD COLORMATERIAL_KEYWORD
%token ON OFF
%token SETTEXTURE FLOAT VECTOR MATRIX KEYWORDS CONSTBUFFER BINDCB
%token MODE DENSITY
%token CONSTANTCOLOR COMBINE ONE LERP DOT3 DOT3RGBA DOUBLE QUAD LIGHTMAPMODE TEXGEN
%token <value> CULL_MODE BLEND_FACTOR DIMENSION COMPARISON_FUNC COLOR_MASK FOG_MODE COLOR_MATERIAL_MODE
%token <value> TEXGEN_MODE CHANNEL COMBINER_SOURCE
%token <number> NUMBER
%token <text> IDENTIFIER STRING BRACKETED_NAME

%type <floatValue> float_value
%type <vectorValue> color_value vector_literal
%type <value> on_off combiner_source combine_operator combine_modifier
%type <word> combine_expression

%destructor { std::free($$); } <text>

%%

shader
    : SHADER STRING
        {
            std::string name = TakeText($2);
            $2 = nullptr; // still on the stack until the rule ends
            SetCurrentShaderName(name);
            context->shader->name = name;
        }
      '{' opt_properties items '}'
    ;

opt_properties
    : %empty
    | PROPERTIES '{' properties '}'
    ;

properties
    : %empty
    | properties property
    ;

property
    : IDENTIFIER '(' STRING ',' COLOR ')' '=' vector_literal
        {
            float values[4];
            for (int i = 0; i < 4; ++i)
                values[i] = $8.components[i].value;
            context->shader->AddColorProperty(TakeText($1), TakeText($3), values);
        }
    | IDENTIFIER '(' STRING ',' VECTOR ')' '=' vector_literal
        {
            float values[4];
            for (int i = 0; i < 4; ++i)
                values[i] = $8.components[i].value;
            context->shader->AddVectorProperty(TakeText($1), TakeText($3), values);
        }
    | IDENTIFIER '(' STRING ',' FLOAT ')' '=' vector_literal
        {
            float values[4];
            for (int i = 0; i < 4; ++i)
                values[i] = $8.components[i].value;
            context->shader->AddVectorProperty(TakeText($1), TakeText($3), values);
        }
    | IDENTIFIER '(' STRING ',' FLOAT ')' '=' NUMBER
        { context->shader->AddFloatProperty(TakeText($1), TakeText($3), $8); }
    | IDENTIFIER '(' STRING ',' RANGE '(' NUMBER ',' NUMBER ')' ')' '=' NUMBER
        { context->shader->AddRangeProperty(TakeText($1), TakeText($3), $13, $7, $9); }
    | IDENTIFIER '(' STRING ',' DIMENSION ')' '=' STRING
        {
            context->textureTexGen = 0;
            context->textureMatrixName.clear();
        }
      opt_texture_options
        {
            ParsedProperty& property = context->shader->AddTextureProperty(TakeText($1), TakeText($3), $5, TakeText($8));
            property.texGenMode = context->textureTexGen;
            property.matrixName = context->textureMatrixName;
        }
    ;

vector_literal
    : '(' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER ')'
        { $$ = MakeVector(Constant($2), Constant($4), Constant($6), Constant($8)); }
    | '(' NUMBER ',' NUMBER ',' NUMBER ')'
        { $$ = MakeVector(Constant($2), Constant($4), Constant($6), Constant(1.0f)); }
    ;

opt_texture_options
    : %empty
    | '{' texture_options '}'
    ;

texture_options
    : %empty
    | texture_options texture_option
    ;

texture_option
    : DIMENSION
    | TEXGEN TEXGEN_MODE                { context->textureTexGen = $2; }
    | MATRIX BRACKETED_NAME             { context->textureMatrixName = TakeText($2); }
    | LIGHTMAPMODE
    ;

items
    : %empty
    | items item
    ;

item
    : CATEGORY '{' { context->PushStateCopy(); } state_commands items '}'
        { context->PopState(); }
    | SUBSHADER '{'
        {
            context->PushStateCopy();
            context->passes.clear();
        }
      subshader_body '}'
        { EndSubShader(context); }
    | FALLBACK STRING                   { context->shader->fallbackName = TakeText($2); }
    | FALLBACK STRING ',' NUMBER        { context->shader->fallbackName = TakeText($2); }
    | FALLBACK OFF                      { context->shader->fallbackOff = true; }
    | DEPENDENCY STRING '=' STRING
        {
            ParsedShader::Dependency dependency;
            dependency.name = TakeText($2);
            dependency.shaderName = TakeText($4);
            context->shader->dependencies.push_back(std::move(dependency));
        }
    ;

subshader_body
    : state_commands pass
    | subshader_body state_commands pass
    ;

pass
    : PASS '{'
        {
            context->PushStateCopy();
            context->vertexPrograms.reset();
            context->fragmentPrograms.reset();
            context->stages.clear();
        }
      state_commands texture_stages '}'
        { EndNormalPass(context); }
    | GRABPASS '{' { context->grabPass = std::make_unique<ParsedGrabPass>(); } grab_items '}'
        { context->passes.push_back(std::move(context->grabPass)); }
    | USEPASS STRING
        {
            auto pass = std::make_unique<ParsedUsePass>();
            pass->name = TakeText($2);
            context->passes.push_back(std::move(pass));
        }
    ;

grab_items
    : %empty
    | grab_items grab_item
    ;

grab_item
    : TAGS '{' { context->blockTags.clear(); } tags '}'
        { InsertTags(context->grabPass->tags, context->blockTags); }
    | NAME STRING                       { context->grabPass->name = ToUpper(TakeText($2)); }
    | STRING                            { context->grabPass->textureName = TakeText($1); }
    ;

tags
    : %empty
    | tags tag
    ;

tag
    : IDENTIFIER '=' IDENTIFIER
        { context->blockTags[RegisterShaderTag(TakeText($1))] = RegisterShaderTag(TakeText($3)); }
    | STRING '=' STRING
        { context->blockTags[RegisterShaderTag(TakeText($1))] = RegisterShaderTag(TakeText($3)); }
    ;

state_commands
    : %empty
    | state_commands state_command
    ;

state_command
    : TAGS '{' { context->blockTags.clear(); } tags '}'
        { InsertTags(context->State().tags, context->blockTags); }
    | LOD NUMBER                        { context->State().lod = TruncateTintworkNumber($2); }
    | NAME STRING                       { context->State().name = ToUpper(TakeText($2)); }
    | BINDCHANNELS '{' { context->blockBindings.Clear(); } bindings '}'
        { context->State().channels.Merge(context->blockBindings); }
    | MATERIAL '{' { context->PushStateCopy(); } material_items '}'
        {
            const ShaderState& inner = context->State();
            ShaderState& outer = *context->states[context->states.size() - 2];
            outer.materialAmbient = inner.materialAmbient;
            outer.materialDiffuse = inner.materialDiffuse;
            outer.materialSpecular = inner.materialSpecular;
            outer.materialEmission = inner.materialEmission;
            outer.shininess = inner.shininess;
            context->PopState();
        }
    | FOG_KEYWORD '{' { context->PushStateCopy(); } fog_items '}'
        {
            const ShaderState& inner = context->State();
            ShaderState& outer = *context->states[context->states.size() - 2];
            outer.fogColor = inner.fogColor;
            outer.fogMode = inner.fogMode;
            outer.fogDensity = inner.fogDensity;
            outer.fogStart = inner.fogStart;
            outer.fogEnd = inner.fogEnd;
            context->PopState();
        }
    | COLOR color_value                 { context->State().constantColor = ToVectorVal($2); }
    | LIGHTING on_off                   { context->State().lighting = $2 != 0; }
    | SEPARATESPECULAR on_off           { context->State().separateSpecular = $2 != 0; }
    | ZWRITE on_off                     { context->State().depthWrite = $2 != 0; }
    | ALPHATOMASK on_off                { context->State().alphaToCoverage = $2 != 0; }
    | ZTEST COMPARISON_FUNC             { context->State().depthFunction = $2; }
    | ZTEST OFF                         { context->State().depthFunction = 0; }
    | ALPHATEST COMPARISON_FUNC float_value
        {
            context->State().alphaFunction = $2;
            context->State().alphaReference = ToFloatVal($3);
        }
    | ALPHATEST OFF                     { context->State().alphaFunction = 0; }
    | CULL CULL_MODE                    { context->State().cullMode = $2; }
    | CULL OFF                          { context->State().cullMode = 0; }
    | BLEND BLEND_FACTOR BLEND_FACTOR
        {
            ShaderState& state = context->State();
            state.srcBlend = state.srcBlendAlpha = $2;
            state.dstBlend = state.dstBlendAlpha = $3;
        }
    | BLEND BLEND_FACTOR BLEND_FACTOR ',' BLEND_FACTOR BLEND_FACTOR
        {
            ShaderState& state = context->State();
            state.srcBlend = $2;
            state.dstBlend = $3;
            state.srcBlendAlpha = $5;
            state.dstBlendAlpha = $6;
        }
    | BLEND OFF
        {
            ShaderState& state = context->State();
            state.srcBlend = state.srcBlendAlpha = 1;
            state.dstBlend = state.dstBlendAlpha = 0;
        }
    | COLORMASK_KEYWORD COLOR_MASK      { context->State().colorWriteMask = $2; }
    | COLORMATERIAL_KEYWORD COLOR_MATERIAL_MODE { context->State().colorMaterial = $2; }
    | OFFSET NUMBER ',' NUMBER
        {
            context->State().offsetFactor = $2;
            context->State().offsetUnits = $4;
        }
    | PROGRAM STRING '{' { context->programList = std::make_unique<ParsedSubProgramList>(); } sub_programs '}'
        { EndProgramBlock(context, TakeText($2)); }
    ;

on_off
    : ON                                { $$ = 1; }
    | OFF                               { $$ = 0; }
    ;

float_value
    : NUMBER                            { $$ = Constant($1); }
    | BRACKETED_NAME                    { $$ = TintworkFloatValue{0.0f, PropertyIndex($1)}; }
    ;

color_value
    : '(' float_value ',' float_value ',' float_value ',' float_value ')'
        { $$ = MakeVector($2, $4, $6, $8); }
    | '(' float_value ',' float_value ',' float_value ')'
        { $$ = MakeVector($2, $4, $6, Constant(1.0f)); }
    | BRACKETED_NAME
        {
            $$ = MakeVector(Constant(0.0f), Constant(0.0f), Constant(0.0f), Constant(0.0f));
            $$.vectorProperty = PropertyIndex($1);
        }
    ;

bindings
    : BIND STRING ',' CHANNEL
        {
            context->blockBindings.Bind(GetShaderChannelFromName(TakeText($2)), $4, true, *context->errors, context->line);
        }
    | bindings BIND STRING ',' CHANNEL
        {
            context->blockBindings.Bind(GetShaderChannelFromName(TakeText($3)), $5, true, *context->errors, context->line);
        }
    ;

material_items
    : %empty
    | material_items material_item
    ;

material_item
    : AMBIENT color_value               { context->State().materialAmbient = ToVectorVal($2); }
    | DIFFUSE color_value               { context->State().materialDiffuse = ToVectorVal($2); }
    | SPECULAR color_value              { context->State().materialSpecular = ToVectorVal($2); }
    | EMISSION color_value              { context->State().materialEmission = ToVectorVal($2); }
    | SHININESS float_value             { context->State().shininess = ToFloatVal($2); }
    ;

fog_items
    : %empty
    | fog_items fog_item
    ;

fog_item
    : COLOR color_value                 { context->State().fogColor = ToVectorVal($2); }
    | MODE FOG_MODE                     { context->State().fogMode = $2; }
    | DENSITY float_value               { context->State().fogDensity = ToFloatVal($2); }
    | RANGE float_value ',' float_value
        {
            context->State().fogStart = ToFloatVal($2);
            context->State().fogEnd = ToFloatVal($4);
        }
    ;

texture_stages
    : %empty
    | texture_stages texture_stage
    ;

texture_stage
    : SETTEXTURE BRACKETED_NAME
        {
            TextureStage stage;
            stage.textureProperty = PropertyIndex($2);
            $2 = nullptr; // still on the stack until the rule ends
            context->stages.push_back(stage);
        }
      opt_stage_block
    ;

opt_stage_block
    : %empty
    | '{' stage_items '}'
    ;

stage_items
    : %empty
    | stage_items stage_item
    ;

stage_item
    : CONSTANTCOLOR color_value
        {
            context->stages.back().constantColor = ToVectorVal($2);
            context->stages.back().constantColorGiven = true;
        }
    | COMBINE combine_expression
        {
            context->stages.back().colorCombiner = $2;
            context->stages.back().alphaCombiner = $2;
        }
    | COMBINE combine_expression ',' combine_expression
        {
            context->stages.back().colorCombiner = $2;
            context->stages.back().alphaCombiner = $4 | kCombinerForceAlpha;
        }
    | MATRIX BRACKETED_NAME             { context->stages.back().matrixProperty = PropertyIndex($2); }
    ;

combiner_source
    : COMBINER_SOURCE                   { $$ = $1; }
    | ONE '-' COMBINER_SOURCE           { $$ = $3 | kCombinerSourceOneMinus; }
    ;

combine_operator
    : '+'                               { $$ = kCombinerOpAdd; }
    | '+' '-'                           { $$ = kCombinerOpAddSigned; }
    | '-'                               { $$ = kCombinerOpSubtract; }
    | DOT3                              { $$ = kCombinerOpDot3; }
    | DOT3RGBA                          { $$ = kCombinerOpDot3rgba; }
    | LERP '(' COMBINER_SOURCE ')'      { $$ = kCombinerOpLerp | $3; }
    ;

combine_modifier
    : %empty                            { $$ = 0; }
    | DOUBLE                            { $$ = 2; }
    | QUAD                              { $$ = 4; }
    ;

combine_expression
    : combiner_source combine_modifier
        { $$ = MakeCombinerWord(CombinerScale($2), $1, kCombinerOpNone, 0); }
    | combiner_source combine_operator combiner_source combine_modifier
        { $$ = MakeCombinerWord(CombinerScale($4), $1, $2, $3); }
    | combiner_source '*' combiner_source combine_modifier
        { $$ = MakeCombinerWord(CombinerScale($4), $1, kCombinerOpMultiply, $3); }
    | combiner_source '*' combiner_source '+' combiner_source combine_modifier
        { $$ = MakeCombinerWord(CombinerScale($6), $1, kCombinerOpMultiplyAdd | $3, $5); }
    | combiner_source '*' combiner_source '+' '-' combiner_source combine_modifier
        { $$ = MakeCombinerWord(CombinerScale($7), $1, kCombinerOpMultiplyAddSigned | $3, $6); }
    | combiner_source '*' combiner_source '-' combiner_source combine_modifier
        { $$ = MakeCombinerWord(CombinerScale($6), $1, kCombinerOpMultiplySubtract | $3, $5); }
    ;

sub_programs
    : %empty
    | sub_programs sub_program
    ;

sub_program
    : SUBPROGRAM STRING '{'
        { BeginSubProgram(context, IsSubProgramForRenderer($2, context->rendererKind)); }
      sub_program_items '}'
        {
            std::free($2);
            EndSubProgram(context);
        }
    | SUBPROGRAM '{' { BeginSubProgram(context, true); } sub_program_items '}'
        { EndSubProgram(context); }
    ;

sub_program_items
    : %empty
    | sub_program_items sub_program_item
    ;

sub_program_item
    : STRING                            { context->subProgram->text = TakeText($1); }
    | KEYWORDS '{' { context->keywordNames.clear(); } keyword_names '}'
        {
            // A dropped sub-program must not register its keywords either.
            if (!context->skipSubProgram)
                context->subProgram->SetKeywords(context->keywordNames);
        }
    | BIND STRING CHANNEL
        { context->subProgram->channels.Bind(GetShaderChannelFromName(TakeText($2)), $3, false, *context->errors, context->line); }
    | FLOAT NUMBER BRACKETED_NAME
        { context->subProgram->AddVectorParam(TakeText($3), TruncateTintworkNumber($2), 1); }
    | VECTOR NUMBER BRACKETED_NAME
        { context->subProgram->AddVectorParam(TakeText($3), TruncateTintworkNumber($2), 4); }
    | MATRIX NUMBER BRACKETED_NAME
        { context->subProgram->AddMatrixParam(TakeText($3), TruncateTintworkNumber($2), 4); }
    | MATRIX NUMBER BRACKETED_NAME NUMBER
        { context->subProgram->AddMatrixParam(TakeText($3), TruncateTintworkNumber($2), TruncateTintworkNumber($4)); }
    | SETTEXTURE NUMBER BRACKETED_NAME DIMENSION
        { context->subProgram->AddTextureParam(TakeText($3), TruncateTintworkNumber($2), $4); }
    | SETTEXTURE BRACKETED_NAME DIMENSION
        {
            int unit = int(context->subProgram->textureParams.size());
            context->subProgram->AddTextureParam(TakeText($2), unit, $3);
        }
    | CONSTBUFFER STRING NUMBER
        { context->subProgram->BeginConstantBuffer(TakeText($2), TruncateTintworkNumber($3)); }
    | BINDCB STRING NUMBER
        { context->subProgram->AddConstantBufferBinding(TakeText($2), TruncateTintworkNumber($3)); }
    ;

keyword_names
    : %empty
    | keyword_names STRING              { context->keywordNames.push_back(TakeText($2)); }
    ;

%%

void tintwork_yyerror(Tintwork::ParseContext* context, void* scanner, const char* message)
{
    context->ReportParseError(message);
}
