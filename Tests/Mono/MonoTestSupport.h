#pragma once
// The managed runtime for tests, started once per process: a data folder with the engine's and the
// tests' assemblies, the shim library as "Mono/mono.dll", the root domain and a MonoManager that
// has loaded "KorvuEngine.dll" and "KorvuTests.dll".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Core/CoreTestSupport.h"

// The data folder of the test runtime (absolute).
const std::string& GetMonoTestDataFolder();
// Starts the runtime and loads the assemblies, once per process; fails the test when it cannot.
void EnsureMonoRuntime();
// A class of the namespace KorvuTests in KorvuTests.dll, and one of its methods (any parameter count).
MonoClass* FindTestClass(const char* className);
MonoMethod* FindTestMethod(const char* className, const char* methodName);
// Invokes a static method; the exception, when one is thrown, goes to *exception.
MonoObject* InvokeTest(MonoMethod* method, void** arguments, MonoObject** exception);
// The namespace and name of an exception's class ("System.NullReferenceException").
std::string ExceptionClassName(MonoObject* exception);
// Invokes a static method of a probe class of KorvuTests.dll; the exception it throws goes to
// *exception when one is given, else the test fails on one.
MonoObject* InvokeProbe(const char* className, const char* method, std::vector<void*> arguments = {},
                        MonoObject** exception = nullptr);
// The string a probe returns.
std::string ProbeString(const char* className, const char* method, std::vector<void*> arguments = {});
// The text of a managed string (empty for null).
std::string ManagedText(MonoObject* managed);
// The managed type object of an engine class.
MonoReflectionType* EngineType(const char* className);

// The bytes of a web stream holding one bundle file: the bundle (path ID 1) with the text asset
// "Notes" (path ID 2, text "bundled text") as its main asset and under the name "notes". The file is
// written through scratchFolder.
std::vector<uint8_t> TextBundleBytes(const std::string& scratchFolder);

// The tests call the runtime's entry points often enough to want a short name.
inline MonoEntryPointTable& mono = MonoEntryPoints;

class TypeTree;
// Turns the stored bytes of the tree at the position into those a big-endian writer produces for
// it: every value of 2, 4 or 8 bytes and every count reversed, bytes and text unchanged. Returns
// the position after the tree.
size_t SwapByTree(const TypeTree& node, std::vector<uint8_t>& bytes, size_t position);

// Collects what the engine prints to the standard output while it lives, with the log output
// open as loaded player settings open it.
class LogOutputCapture : public StdoutCapture
{
public:
    LogOutputCapture() { SetPlayerLogSettingQuery(&LogToStdout); }

private:
    static PlayerLogSetting LogToStdout() { return kPlayerLogOff; }
};

// A native asynchronous operation whose completion the test decides.
class ScriptedAsyncOperation : public QueuedAsyncOperation
{
public:
    void Perform() override {}
    void Finish() { MarkDone(); }
};
