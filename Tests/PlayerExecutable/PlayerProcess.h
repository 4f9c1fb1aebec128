#pragma once
// Runs the built player executable as a child process: arguments, working folder, captured
// standard output and error, signals, and waiting with a deadline (a hung player fails the test
// instead of hanging it).

#include <string>
#include <vector>

struct PlayerRunResult
{
    bool exited = false;   // ended by itself (else killed at the deadline)
    int exitCode = -1;     // when exited normally
    int signal = 0;        // the signal that ended it, 0 when it exited
    std::string output;    // standard output
    std::string errors;    // standard error
};

class PlayerProcess
{
public:
    ~PlayerProcess();
    // Starts executable with arguments in workingFolder; extraEnvironment entries are "NAME=value" and
    // replace inherited variables of the same name.
    bool Start(const std::string& executable, const std::vector<std::string>& arguments,
               const std::string& workingFolder, const std::vector<std::string>& extraEnvironment = {});
    // Waits until the file holds the text (or, with empty text, holds anything); false at the deadline
    // or when the process ended first.
    bool WaitForFileText(const std::string& path, const std::string& text, double seconds);
    // The same for the captured standard output.
    bool WaitForOutputText(const std::string& text, double seconds) { return WaitForFileText(m_OutputPath, text, seconds); }
    void Signal(int signal);
    // Waits for the end; kills the process at the deadline.
    PlayerRunResult Wait(double seconds);
    // The process ID while it runs (-1 before it starts).
    int GetPid() const { return m_Pid; }

private:
    int m_Pid = -1;
    bool m_Ended = false; // reaped while waiting for a file
    int m_Status = 0;
    std::string m_OutputPath;
    std::string m_ErrorPath;
};

// Hard-links (or copies) the file; false when neither works.
bool LinkOrCopyFile(const std::string& from, const std::string& to);
std::string ReadWholeFile(const std::string& path);
