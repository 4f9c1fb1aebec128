/*
 * Builds a run-time shader from text in two stages: the text becomes a parsed tree, and the tree
 * is copied into new sub-shaders, passes, program sets and device state objects. Passes named by
 * UsePass are borrowed from other shaders, which may be parsed on the way. Messages from the
 * stages gather in one list; parse errors stop the build, while a program that fails costs just
 * its pass. Passes and program sets are reference counted, so the builder releases its own
 * reference once the new owner has one. The fallback is resolved after the shader's own
 * sub-shaders, and null comes back if none exist by then.
 */
#include "Runtime/Shaders/ShaderBuilder.h"

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Tintwork
{
namespace
{
// A value copied as its property alone when it has one.
FloatVal CopyFloatVal(const FloatVal& value)
{
    return value.IsProperty() ? FloatVal::FromProperty(value.property) : FloatVal(value.value);
}

VectorVal CopyVectorVal(const VectorVal& value)
{
    // A vector is either one property as a whole (vectorProperty other than -1) or four separate
    // components, each a number or a property. For (1, [_X], 0, 1) the second component stays tied
    // to _X and the others are copied as numbers.
    if (value.vectorProperty != -1)
        return VectorVal::FromProperty(value.vectorProperty);
    VectorVal copy;
    for (int i = 0; i < 4; ++i)
        copy.components[i] = CopyFloatVal(value.components[i]);
    return copy;
}

// Makes the sheet of values a material starts from; the caller owns it.
PropertySheet* BuildDefaultProperties(const ParsedShader& parsed)
{
    PropertySheet* sheet = new PropertySheet();
    for (const ParsedProperty& property : parsed.properties)
    {
        FastPropertyName name(property.name.c_str());
        switch (property.type)
        {
        // Both kinds keep their default in the first value; the limits of a range do not enter the
        // sheet.
        case ParsedProperty::kFloat:
        case ParsedProperty::kRange: sheet->SetFloat(name, property.values[0]); break;
        case ParsedProperty::kTexture:
            sheet->AddTexEnv(name, new TexEnv(property.defaultTextureName.c_str(), property.matrixName.c_str(),
                                              TextureDimension(property.dimension), TexGenMode(property.texGenMode)));
            break;
        // The remaining property types are stored as four components.
        default:
            sheet->SetVectorXYZW(name, property.values[0], property.values[1], property.values[2], property.values[3]);
            break;
        }
    }
    return sheet;
}

// Declares the parameters the program block lists for one program in its table.
void RegisterProgramParameters(const ParsedSubProgram& parsed, ProgramParameterTable& table)
{
    for (const ParsedVectorParam& p : parsed.vectorParams)
        table.AddVectorParam(p.index, p.componentCount, p.name.c_str());
    for (const ParsedMatrixParam& p : parsed.matrixParams)
        table.AddMatrixParam(p.index, p.name.c_str(), p.rowCount, 4);
    if (!parsed.constantBuffers.empty())
    {
        // The buffer's members go into the same table as the loose parameters above, through the
        // same calls.
        const ParsedConstantBuffer& buffer = parsed.constantBuffers.front();
        for (const ParsedVectorParam& p : buffer.vectorParams)
            table.AddVectorParam(p.index, p.componentCount, p.name.c_str());
        for (const ParsedMatrixParam& p : buffer.matrixParams)
            table.AddMatrixParam(p.index, p.name.c_str(), p.rowCount, 4);
    }
    for (const ParsedTextureParam& p : parsed.textureParams)
        table.AddTextureParam(p.unit, p.name.c_str(), TextureDimension(p.dimension));
}

// A program that fails to compile only makes its pass unsupported, which the build then drops
// silently: its messages are logged as well as kept in the shader's list.
void ReportProgramErrors(const ShaderErrors& programErrors, ShaderErrors& errors)
{
    for (const ShaderErrors::ShaderError& error : programErrors.GetErrors())
    {
        errors.AddShaderError(error.message, error.line, error.warning, error.platform);
        // Warnings go to the list alone; real errors are logged too.
        if (!error.warning)
            ErrorString("Shader error in '" + GetCurrentShaderName() + "': " + error.message);
    }
}

// Compiles the variants of one program slot, each filed under its keyword mask. The caller holds a
// reference to the returned set and must release it.
ProgramVariants* BuildProgramVariants(const ParsedSubProgramList& programs, ShaderErrors& errors)
{
    ProgramVariants* set = new ProgramVariants(int(programs.size()));
    for (const std::unique_ptr<ParsedSubProgram>& parsed : programs)
    {
        // Programs written for another back-end are skipped, so the set can hold fewer programs
        // than the list, or none.
        if (!IsGpuProgramTextSupported(parsed->text))
            continue;
        // A fresh list for each program, so that ReportProgramErrors does not log the messages of
        // earlier programs again.
        ShaderErrors programErrors;
        SubProgram* program = new SubProgram(parsed->text, programErrors);
        ReportProgramErrors(programErrors, errors);
        // An empty target mask means the compiled program brought no channel bindings of its own;
        // the parsed ones are used then, and otherwise left out.
        if (program->channelBindings.GetTargetMask() == 0)
            parsed->channels.CopyTo(program->channelBindings);
        RegisterProgramParameters(*parsed, program->GetParams());
        // Has to follow the registration above, which fills in the texture parameters. With 8
        // units, a program with 8 textures passes and one with 9 is marked unsupported. Without a
        // GPU program there is nothing to mark.
        if (int(program->GetParams().GetTextureParams().size()) > gGraphicsCaps.maxTexImageUnits && program->GetGpuProgram() != nullptr)
            program->GetGpuProgram()->MarkNotSupported();
        set->Add(program, parsed->keywordMask);
    }
    return set;
}

// Splits the state in two: values that may be tied to a property are copied into the pass, while
// fixed settings go into device state objects. The alpha test shows both: its function is part of
// the blend state, its reference value stays in the pass.
void FillPassState(Pass& pass, const ShaderState& state)
{
    pass.shininess = CopyFloatVal(state.shininess);
    pass.lighting = state.lighting;
    pass.alphaToCoverage = state.alphaToCoverage;
    pass.color = CopyVectorVal(state.constantColor);
    pass.diffuse = CopyVectorVal(state.materialDiffuse);
    pass.ambient = CopyVectorVal(state.materialAmbient);
    pass.specular = CopyVectorVal(state.materialSpecular);
    pass.emission = CopyVectorVal(state.materialEmission);
    pass.separateSpecular = state.separateSpecular;
    pass.fogStart = CopyFloatVal(state.fogStart);
    pass.fogEnd = CopyFloatVal(state.fogEnd);
    pass.fogDensity = CopyFloatVal(state.fogDensity);
    pass.fogColor = CopyVectorVal(state.fogColor);
    pass.fogMode = state.fogMode;
    pass.colorMaterial = state.colorMaterial;
    pass.alphaTestRef = CopyFloatVal(state.alphaReference);

    BlendStateDesc blend;
    blend.srcBlend = state.srcBlend;
    blend.dstBlend = state.dstBlend;
    blend.srcBlendAlpha = state.srcBlendAlpha;
    blend.dstBlendAlpha = state.dstBlendAlpha;
    blend.renderTargetWriteMask = uint32_t(state.colorWriteMask);
    blend.alphaTest = state.alphaFunction;
    blend.alphaToMask = state.alphaToCoverage;
    DepthStateDesc depth;
    depth.depthWrite = state.depthWrite;
    depth.depthFunc = state.depthFunction;
    RasterStateDesc raster;
    raster.cullMode = state.cullMode;
    raster.depthBias = int32_t(state.offsetUnits);
    raster.slopeScaledDepthBias = state.offsetFactor;
    // Without a device the pass keeps its copied values but gets no state objects, so whatever
    // must be set regardless belongs above this line.
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDevice();
    pass.blendState = device.CreateBlendState(blend);
    pass.depthState = device.CreateDepthState(depth);
    pass.rasterState = device.CreateRasterState(raster);
}

Pass* BuildNormalPass(const ParsedNormalPass& parsed, ShaderErrors& errors)
{
    Pass* pass = new Pass(Pass::kNormalPass);
    FillPassState(*pass, parsed.state);
    // Copied before the program sets are attached, because SetProgramSet is given these bindings.
    parsed.state.channels.CopyTo(pass->channelBindings);
    pass->tags.insert(parsed.state.tags.begin(), parsed.state.tags.end());
    pass->name = parsed.state.name;
    // Indexed by program slot: slot 0 has no parsed programs, 1 is vertex and 2 is fragment. A
    // null list leaves its slot without a set.
    const ParsedSubProgramList* lists[kProgramSlotCount] = {nullptr, parsed.vertexPrograms.get(), parsed.fragmentPrograms.get()};
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
    {
        if (lists[slot] == nullptr)
            continue;
        ProgramVariants* set = BuildProgramVariants(*lists[slot], errors);
        pass->SetProgramSet(slot, set, pass->channelBindings);
        // The pass keeps its own reference to the set, so the one from BuildProgramVariants is
        // given up here.
        set->Release();
    }
    for (const TextureStage& parsedStage : parsed.stages)
    {
        TextureStage stage;
        stage.textureProperty = parsedStage.textureProperty;
        stage.matrixProperty = parsedStage.matrixProperty;
        stage.colorCombiner = parsedStage.colorCombiner;
        stage.alphaCombiner = parsedStage.alphaCombiner;
        // Without a colour in the text, the stage keeps the default it was constructed with.
        if (parsedStage.constantColorGiven)
        {
            stage.constantColor = parsedStage.constantColor;
            stage.constantColorGiven = true;
        }
        pass->stages.push_back(stage);
    }
    return pass;
}

Pass* BuildGrabPass(const ParsedGrabPass& parsed)
{
    Pass* pass = new Pass(Pass::kGrabPass);
    pass->name = parsed.name;
    pass->tags.insert(parsed.tags.begin(), parsed.tags.end());
    // With no name given, grabTextureName stays at its initial value.
    if (!parsed.textureName.empty())
        pass->grabTextureName = FastPropertyName(parsed.textureName.c_str());
    return pass;
}

// Adds the passes named by "shader/PASSNAME"; the number added.
int ResolveUsePass(const std::string& text, IntShader& shader, SubShader& subShader, ShaderErrors& errors)
{
    // Split at the last slash, because shader names may contain slashes themselves:
    // "Hidden/Blur/MAIN" gives shader "Hidden/Blur" and pass "MAIN". Text without a slash, or with
    // its last slash at the very start, names no shader and is reported as an error.
    size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0)
    {
        errors.AddShaderError("UsePass: unable to separate shader/passname part in '" + text + "'", -1, false);
        return 0;
    }
    const std::string shaderName = text.substr(0, slash);
    const std::string passName = text.substr(slash + 1);
    InstanceID id = 0;
    IntShader* other = FindAndParseShader(shaderName, id);
    if (other == nullptr)
        return 0;
    // Recorded before looking for the pass, so the other shader counts as a dependency even if
    // nothing is taken from it. Shader reports these IDs on a reference remap, which keeps the
    // lenders loaded.
    shader.dependentShaders.push_back(id);
    if (other->subShaders.empty())
        return 0;
    int added = 0;
    // Copy the list first: the other shader may be this one's fallback, but never this sub-shader.
    std::vector<Pass*> candidates = other->subShaders[0]->passes;
    // Searches the first sub-shader alone, by exact name. Several passes with that name are added
    // together, in order, and shared with the other shader instead of copied.
    for (Pass* pass : candidates)
    {
        if (pass->name == passName)
        {
            subShader.AddPass(pass);
            ++added;
        }
    }
    return added;
}

std::unique_ptr<SubShader> BuildSubShader(const ParsedSubShader& parsed, IntShader& shader, ShaderErrors& errors)
{
    std::unique_ptr<SubShader> subShader = std::make_unique<SubShader>();
    subShader->passes.reserve(parsed.passes.size());
    for (const std::unique_ptr<ParsedPass>& parsedPass : parsed.passes)
    {
        Pass* pass = nullptr;
        switch (parsedPass->kind)
        {
        case ParsedPass::kUsePass:
            // A UsePass that adds nothing discards the whole sub-shader, along with the passes
            // already put in it, so it never runs with a pass missing. On success the passes are
            // already added, hence the continue past AddPass.
            if (ResolveUsePass(static_cast<const ParsedUsePass&>(*parsedPass).name, shader, *subShader, errors) == 0)
                return nullptr;
            continue;
        case ParsedPass::kGrabPass: pass = BuildGrabPass(static_cast<const ParsedGrabPass&>(*parsedPass)); break;
        default: pass = BuildNormalPass(static_cast<const ParsedNormalPass&>(*parsedPass), errors); break;
        }
        subShader->AddPass(pass);
        // AddPass has taken a reference, so the creator's own is given up; keeping it would leak
        // the pass.
        pass->Release();
    }
    subShader->tags.insert(parsed.tags.begin(), parsed.tags.end());
    subShader->lod = parsed.lod;
    return subShader;
}
}

IntShader* BuildIntShader(const ParsedShader& parsed, ShaderErrors& errors)
{
    std::unique_ptr<IntShader> shader = std::make_unique<IntShader>();
    if (!parsed.fallbackName.empty() && parsed.fallbackName == parsed.name)
    {
        char message[512];
        snprintf(message, sizeof(message), "can't fallback to the same shader name '%s'", parsed.name.c_str());
        // Entered as a warning: the shader is still built, just without a fallback.
        errors.AddShaderError(message, 0, true);
    }
    else
        shader->fallbackName = parsed.fallbackName;
    for (const ParsedShader::Dependency& dependency : parsed.dependencies)
        shader->dependencies.emplace_back(dependency.name, dependency.shaderName);
    shader->defaultProperties.reset(BuildDefaultProperties(parsed));

    for (const std::unique_ptr<ParsedSubShader>& parsedSubShader : parsed.subShaders)
    {
        // A sub-shader that could not be built is left out and the rest keep their order.
        if (std::unique_ptr<SubShader> subShader = BuildSubShader(*parsedSubShader, *shader, errors))
            shader->subShaders.push_back(std::move(subShader));
    }
    // Comes before the test for an empty list, so a shader with no usable sub-shader of its own is
    // not given up before its fallback has been resolved.
    shader->ResolveFallback(parsed.name);
    shader->ResolveDependencies(parsed.name);
    if (shader->subShaders.empty())
    {
        // A text that turns its fallback off gets no message here, but the result is null all the
        // same.
        if (!parsed.fallbackOff)
            errors.AddShaderError("No subshaders can run on this graphics card", -1, true);
        return nullptr;
    }
    return shader.release();
}

IntShader* ParseAndBuildShader(const char* text, size_t length, ShaderErrors& errors, std::unique_ptr<ParsedShader>& outParsed)
{
    // Messages from an earlier call are lost, so read them before passing the same list again.
    errors.Clear();
    // The parser is given -1 for the renderer when there is no device.
    int renderer = IsGfxDevicePresent() ? GetGfxDevice().GetRenderer() : -1;
    outParsed = ParseShaderText(text, length, renderer, errors);
    // Warnings do not stop the build. The tree stays in outParsed even when null is returned,
    // which lets ParseShader still read the declared name.
    if (outParsed == nullptr || errors.HasErrors())
        return nullptr;
    // Errors added during the build do not cancel a shader that still has sub-shaders, so a caller
    // that cares has to check the list as well as the pointer.
    return BuildIntShader(*outParsed, errors);
}
}
