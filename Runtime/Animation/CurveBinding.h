#pragma once
// What a clip's curves bind to: the kinds of targets, the hash of a curve's key, and the
// material properties that curves of class Material name by text.

#include <cstdint>
#include <string>

// Low four bits of a binding's kind word.
enum CurveBindingKind : uint32_t
{
    kUnbound = 0,
    kBindFloat = 1,
    kBindTransformRotation = 2,
    kBindTransformPosition = 3,
    kBindTransformScale = 4,
    kBindBool = 5,
    kBindMaterialFloat = 6,
    kBindMaterialColor = 7,
    kBindMaterialTexture = 8,
    kBindMaterialScaleOffset = 9,
};

// Added to kinds 1 and 5 of a script field: the target is the field's offset inside the managed
// object, which is found again at every write (the collector may move it).
constexpr uint32_t kBindManagedField = 0x10;

// The way from a script's managed instance to a field of a nested serializable object: the offsets
// of the reference fields to follow, outermost first. The binding's target is then the field's
// offset inside the last object reached. Nesting ends at eight levels, so does the path.
struct ManagedFieldPath
{
    static constexpr int kMaxHops = 8;
    int32_t hops[kMaxHops] = {};
    int count = 0;
};

// The kind word of a material binding: kind, the property's name ID in bits 4..27, the
// component in bits 28..31.
inline uint32_t MakeMaterialBindingKind(uint32_t kind, int propertyNameID, int component)
{
    return kind + (uint32_t(propertyNameID) << 4) + (uint32_t(component) << 28);
}
inline uint32_t GetBindingKind(uint32_t kindWord) { return kindWord & 0xF; }
inline int GetBindingPropertyNameID(uint32_t kindWord) { return int((kindWord >> 4) & 0xFFFFFF); }
inline int GetBindingComponent(uint32_t kindWord) { return int(kindWord >> 28); }

// ELF hash of the bytes of text, each taken as a signed 8-bit value.
uint32_t ElfHash(const char* text);
// The hash of a curve's key: ElfHash(path) ^ ElfHash(attribute) ^ classID, at least 2 (0 and 1
// mark empty and deleted entries of the binding map).
uint32_t CurveKeyHash(const std::string& path, const std::string& attribute, int classID);

// Reads the attribute of a material curve: "[n]." selects the renderer's material n (else
// material 0), then a property name, optionally followed by "." and a channel ("r" "g" "b" "a",
// "x" "y" "z" "w", a texture's "s..." scale or "o..." offset ending in x or y). False for text that
// names no material property. A material index beyond the int range saturates at its maximum.
bool ParseMaterialCurveAttribute(const std::string& attribute, int& materialIndex, std::string& propertyName,
                                 uint32_t& kind, int& component);
// The binding of a material curve: target = the material index, the kind word with the property's
// name ID.
bool BindMaterialCurveTarget(const std::string& attribute, int& materialIndex, uint32_t& kindWord);
