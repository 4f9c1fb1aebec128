// The Tintwork scanner: modes, keywords, numbers, comments, line counting and directives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "External/tintwork/Library/TintworkParseContext.h"
#include "TintworkParser.hpp"
#include "Runtime/Utilities/Word.h"

namespace
{
// Holds everything one scan produces. Lex fills it by pulling tokens until the scanner returns 0,
// and Joined keeps just the token texts for table-driven checks. The tokens and lines run in
// parallel, except that lines has one more entry at the end for the position after the whole text
// was read.
struct Lexed
{
    std::vector<std::string> tokens;
    std::vector<int> lines; // line number after each token
    ShaderErrors errors;
};

// Turns one token into readable text and releases what it owns. Identifier, string and
// bracketed-name tokens carry text allocated with malloc, so these three cases copy it into a
// std::string and then free it. Calling this twice for the same such token would free the text
// twice, and skipping it would leak the text.
std::string Describe(int token, const TINTWORK_YYSTYPE& value)
{
    switch (token)
    {
        case IDENTIFIER: { std::string s = std::string("id:") + value.text; std::free(value.text); return s; }
        case STRING: { std::string s = std::string("str:") + value.text; std::free(value.text); return s; }
        case BRACKETED_NAME: { std::string s = std::string("[") + value.text + "]"; std::free(value.text); return s; }
        case NUMBER: return Format("num:%g", double(value.number));
        case CHANNEL: return Format("channel:%d", value.value);
        case COMPARISON_FUNC: return Format("cmp:%d", value.value);
        case COLOR_MASK: return Format("mask:%d", value.value);
        case COMBINER_SOURCE: return Format("source:%d", value.value);
        case BLEND_FACTOR: return Format("blend:%d", value.value);
        case DIMENSION: return Format("dim:%d", value.value);
        case FOG_MODE: return Format("fogmode:%d", value.value);
        case COLOR_MATERIAL_MODE: return Format("colormat:%d", value.value);
        case TEXGEN_MODE: return Format("texgen:%d", value.value);
        case CULL_MODE: return Format("cull:%d", value.value);
        case PASS: return "PASS";
        case SHADER: return "SHADER";
        case ZTEST: return "ZTEST";
        case COLORMASK_KEYWORD: return "COLORMASK";
        case SETTEXTURE: return "SETTEXTURE";
        case COLOR: return "COLOR";
        case RANGE: return "RANGE";
        case BIND: return "BIND";
        case ON: return "ON";
        case OFF: return "OFF";
        case ONE: return "ONE";
        case COMBINE: return "COMBINE";
        case FOG_KEYWORD: return "FOG";
        case MODE: return "MODE";
        case TEXGEN: return "TEXGEN";
        case COLORMATERIAL_KEYWORD: return "COLORMATERIAL";
        default: break;
    }
    // Single-character tokens use their own character code as token number, so a brace comes out
    // as '{' in quotes. Named tokens without a case above, such as the one for Cull, print as
    // their raw number; the table below therefore depends on the numbering in the generated parser
    // header.
    if (token < 256)
        return std::string("'") + char(token) + "'";
    return Format("token%d", token);
}

// Appends to the given result without clearing it, so callers pass a fresh Lexed. The context
// borrows the address of the error list, which must stay alive for the whole scan.
void Lex(const std::string& text, Lexed& out)
{
    Tintwork::ParseContext context;
    context.errors = &out.errors;
    void* scanner = Tintwork::BeginTintworkText(context, text.data(), text.size());
    TINTWORK_YYSTYPE value;
    // A token number of 0 marks the end of the text. The line is read after each token, so it is
    // the line the scanner has reached by then, not the line on which the token began.
    for (int token; (token = tintwork_yylex(&value, scanner)) != 0;)
    {
        out.tokens.push_back(Describe(token, value));
        out.lines.push_back(context.line);
    }
    // This extra entry catches line breaks and directives after the last token; for a text with no
    // tokens it is the sole entry.
    out.lines.push_back(context.line);
    Tintwork::EndTintworkText(scanner);
}

std::string Joined(const std::string& text)
{
    Lexed lexed;
    Lex(text, lexed);
    std::string result;
    for (const std::string& token : lexed.tokens)
        result += (result.empty() ? "" : " ") + token;
    return result;
}
}

TEST(TintworkLexerTest, TokensPerModeAndWord)
{
    struct Case
    {
        const char* text;
        const char* tokens;
    };
    // Many rows show that a word's meaning depends on what came before it. On is a plain
    // identifier right after ZTest but a keyword elsewhere, and one is ONE inside a combine but
    // blend:1 outside. A mode ends with its value or closing brace: in "ZTest True Pass" the word
    // True becomes cmp:4 and Pass is a keyword again. For masks, RGB gives 14 and a0 gives 1, so
    // alpha is the lowest bit and 0 adds nothing. Numbers take no exponent, which splits 1e5 into
    // num:1 and id:e5.
    const Case cases[] = {
        {"Pass pass PASS Passes", "PASS PASS PASS id:Passes"},
        {"ZTest LEqual", "ZTEST cmp:4"},
        {"ZTest On", "ZTEST id:On"},
        {"ZTest True Pass", "ZTEST cmp:4 PASS"},
        {"ZTest off", "ZTEST OFF"},
        {"ColorMask RGB", "COLORMASK mask:14"},
        {"ColorMask 0", "COLORMASK mask:0"},
        {"ColorMask a0", "COLORMASK mask:1"},
        {"ColorMask Off", "COLORMASK id:Off"},
        {"-.5 - 1 1e5 1.5f 3. -2", "num:-0.5 '-' num:1 num:1 id:e5 num:1.5 id:f num:3 num:-2"},
        {"[_MainTex] [ _MainTex]", "[_MainTex] '[' id:_MainTex ']'"},
        {"#pragma vertex", "id:#pragma id:vertex"},
        {"\"a\nb\"", "str:a\nb"},
        {"One SrcAlpha OneMinusSrcAlpha ConstantAlpha OneMinusConstantColor", "blend:1 blend:5 blend:10 blend:1 blend:0"},
        {"Cull Front Back", "token287 cull:1 cull:2"},
        {"On True Off False", "ON ON OFF OFF"},
        {"SetTexture [_A] { combine Previous Alpha * one - texture }",
         "SETTEXTURE [_A] '{' COMBINE source:4 '*' ONE '-' source:1 '}'"},
        {"SetTexture [_A] { combine Previous  Alpha }", "SETTEXTURE [_A] '{' COMBINE source:0 id:Alpha '}'"},
        {"SetTexture [_A] { Color } Color", "SETTEXTURE [_A] '{' id:Color '}' COLOR"},
        {"_T (\"T\", 2D) = \"white\" { TexGen CubeNormal } Range", "id:_T '(' str:T ',' dim:2 ')' '=' str:white '{' TEXGEN texgen:5 '}' RANGE"},
        {"_T (\"T\", Cube) = \"\" Range Color", "id:_T '(' str:T ',' dim:4 ')' '=' str: id:Range id:Color"},
        {"Fog { Mode Exp2 Color (1,1,1,1) } Mode", "FOG '{' MODE fogmode:3 COLOR '(' num:1 ',' num:1 ',' num:1 ',' num:1 ')' '}' id:Mode"},
        {"Fog { Mode Off Range 1, 2 }", "FOG '{' MODE fogmode:0 RANGE num:1 ',' num:2 '}'"},
        {"Bind \"color\", color Color", "BIND str:color ',' channel:2 COLOR"},
        {"Bind \"a\", texcoord3 Bind \"b\", ATTR15 Bind \"c\", texcoord", "BIND str:a ',' channel:8 BIND str:b ',' channel:28 BIND str:c ',' channel:4"},
        {"ColorMaterial junk { ( AmbientAndDiffuse Pass", "COLORMATERIAL colormat:2 PASS"},
        {"Rect 3D Any", "dim:2 dim:3 dim:5"},
        {"@ $", "'@' '$'"},
        {"#LINE5 #LINEX #warningx", "id:#LINE5 id:#LINEX id:#warningx"},
        {"a #LINE 4   ", "id:a"},
        {"SetTexture [_A] { /* c */ combine } /* d */ Color", "SETTEXTURE [_A] '{' COMBINE '}' COLOR"},
        {"/**/ a /*/ b */ c /* ** / **/ d", "id:a id:c id:d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Joined(c.text), c.tokens) << c.text;
}

TEST(TintworkLexerTest, CommentsAndLineCounting)
{
    {
        Lexed lexed;
        // Block comments nest: the first closing mark ends just the inner comment, so "still
        // comment" is skipped as well and Pass is the sole token.
        Lex("/* outer /* inner */ still comment */ Pass", lexed);
        EXPECT_EQ(lexed.tokens, (std::vector<std::string>{"PASS"}));
    }
    {
        // "\r\n" and "\n\r" are one line each, a lone "\r" or "\n" one each.
        Lexed lexed;
        Lex("a\r\nb\n\rc\rd\ne // x\nf /* \r\n\n */ g", lexed);
        EXPECT_EQ(lexed.tokens.size(), 7u);
        // Seven tokens give eight entries. The comment before g holds "\r\n" and "\n", two breaks,
        // which moves the count from 6 to 8; the last entry repeats 8 because nothing follows g.
        EXPECT_EQ(lexed.lines, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 8}));
    }
    {
        Lexed lexed;
        Lex("a\n#LINE 40\nb\n#LINE\nc", lexed);
        // The directive sets the number for the line after it, and its own line break is not added
        // on top: b is on 40, not 41. Without a number the count becomes 0.
        EXPECT_EQ(lexed.lines, (std::vector<int>{1, 40, 0, 0}));
    }
    {
        // The skipped text after ColorMaterial counts no lines.
        Lexed lexed;
        Lex("ColorMaterial\n\n\nEmission x", lexed);
        EXPECT_EQ(lexed.lines, (std::vector<int>{1, 1, 1, 1}));
    }
    {
        Lexed lexed;
        // The text after the huge number contains a plain line break, one inside a string and one
        // inside a comment, so each of these counting paths has to stop at the largest int instead
        // of wrapping to a negative line.
        Lex("a #LINE 99999999999999999999999999\nb\n\"\n\"\n/*\n*/", lexed);
        EXPECT_EQ(lexed.lines.back(), 0x7FFFFFFF); // clamped, and line breaks keep it there
    }
}

TEST(TintworkLexerTest, DirectivesAndUnclosedComments)
{
    {
        Lexed lexed;
        Lex("a\n#warning look here\nb #error broken\nc", lexed);
        EXPECT_EQ(lexed.tokens, (std::vector<std::string>{"id:a", "id:b", "id:c"}));
        ASSERT_EQ(lexed.errors.GetErrors().size(), 2u);
        // The line break ending a directive is consumed uncounted, so "b" is still on line 2;
        // on one line the messages are in text order.
        auto it = lexed.errors.GetErrors().begin();
        EXPECT_EQ(it->message, "broken");
        EXPECT_EQ(it->line, 2);
        EXPECT_FALSE(it->warning);
        ++it;
        EXPECT_EQ(it->message, "look here");
        EXPECT_EQ(it->line, 2);
        EXPECT_TRUE(it->warning);
        EXPECT_TRUE(lexed.errors.HasErrors());
    }
    struct Case
    {
        const char* text;
        const char* message;
        int line;
    };
    const Case cases[] = {
        {"a\n#warning at the end", "Parse error: #warning not terminated", 2},
        {"#error\nPass", "Parse error: #error not terminated", 1},
        {"#warning", "Parse error: #warning not terminated", 1},
        {"Pass /* one /* two */\n", "Parse error: Block comment not closed (EOF in comment)", 2},
    };
    for (const Case& c : cases)
    {
        Lexed lexed;
        Lex(c.text, lexed);
        ASSERT_EQ(lexed.errors.GetErrors().size(), 1u) << c.text;
        EXPECT_EQ(lexed.errors.GetErrors().begin()->message, c.message);
        EXPECT_EQ(lexed.errors.GetErrors().begin()->line, c.line);
        EXPECT_FALSE(lexed.errors.GetErrors().begin()->warning);
    }
    // Reaching the end inside a comment ends the scan normally, and the tokens before it are kept.
    EXPECT_EQ(Joined("Pass /* x"), "PASS");
}
