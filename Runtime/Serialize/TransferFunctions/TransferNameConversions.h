#pragma once
// The three registries the checked reader consults to read data stored in an older layout:
// - former field names: (owner type name, current field name) -> the names the field had before;
// - type-name aliases: a stored type name -> the wanted type names that accept it as it is;
// - type converters: (stored type name, wanted type name) -> a function that reads the stored
//   value and stores it converted.
// They are filled on the main thread at start-up, before any serialized file is read, and only
// read afterwards, so readers on several threads share them without a lock.

#include <set>
#include <string>
#include <string_view>

class SafeBinaryRead;

// Reads the stored field the reader stands on and stores it, converted, at data.
typedef bool (*ConversionFunction)(void* data, SafeBinaryRead& transfer);

// A field of ownerTypeName that is now called currentName was stored as formerName.
void RegisterOldFieldName(const char* ownerTypeName, const char* formerName, const char* currentName);
// A field stored with the type storedTypeName is read as it is by a transfer of wantedTypeName.
void RegisterTypeNameAlias(const char* storedTypeName, const char* wantedTypeName);
// Sets the conversion from storedTypeName to wantedTypeName; a later registration replaces it.
void RegisterTypeConverter(const char* storedTypeName, const char* wantedTypeName, ConversionFunction converter);
// The engine's own aliases (renamed classes and container shapes) and the converters between
// the integer types, bool, float and double. Registering twice changes nothing.
void RegisterTypeConverters();

// The former names of a field, or null when none is registered.
const std::set<std::string, std::less<>>* GetOldFieldNames(std::string_view ownerTypeName, std::string_view currentName);
// True when (stored, wanted) was registered as an alias pair; aliases are not chained.
bool IsTypeNameAlias(std::string_view storedTypeName, std::string_view wantedTypeName);
// The converter of the pair, or null.
ConversionFunction FindTypeConverter(std::string_view storedTypeName, std::string_view wantedTypeName);
