#pragma once
// Shared pieces of the velmor command-line tool. A command is a function taking
// its own arguments (after the command name) and returning the exit status;
// add one by writing it in its own file and listing it in g_commands (velmor.cpp).

#include <cstdint>
#include <string>
#include <vector>

enum { CLI_EXIT_OK = 0, CLI_EXIT_ERROR = 1, CLI_EXIT_USAGE = 2 };

struct PD_CLI_COMMAND
{
    const char* szName;
    const char* szUsage;   // the arguments, as shown in the usage text
    int (*pfnRun)(const std::vector<std::string>& args);
};

// "velmor: FILE: MESSAGE (status N)" on standard error; returns CLI_EXIT_ERROR.
int reportError(const std::string& strFile, const std::string& strMessage, uint32_t dwStatus);
// "velmor: MESSAGE" and the usage text on standard error; returns CLI_EXIT_USAGE.
int reportUsage(const std::string& strMessage);

// Parses a page list such as "1-3,7" (pages from 1) into 0-based indices in
// the order given; false when the text is not a page list or names a page
// outside 1..dwPageCount.
bool parsePageList(const std::string& strText, uint32_t dwPageCount, std::vector<uint32_t>& pages);

// Fails (with the error message printed) when the file cannot be opened for reading.
bool checkReadable(const std::string& strFile);

int runInfo(const std::vector<std::string>& args);
int runInstalledFonts(const std::vector<std::string>& args);
int runLetters(const std::vector<std::string>& args);
int runText(const std::vector<std::string>& args);
int runFonts(const std::vector<std::string>& args);
int runMatch(const std::vector<std::string>& args);
int runSvg(const std::vector<std::string>& args);
