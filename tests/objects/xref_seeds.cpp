// Writes the cross-reference stream fixtures, one file each, into the folder
// given on the command line (seeds for the fuzz target).
#include <cstdio>
#include <string>

#include "objects/xref_fixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    int nWritten = 0;
    for (const auto& fixture : xref_fixtures::allFixtures()) {
        std::string strPath = std::string(argv[1]) + "/" + fixture.first + ".pdf";
        FILE* pFile = std::fopen(strPath.c_str(), "wb");
        bool bOk = pFile && std::fwrite(fixture.second.data(), 1, fixture.second.size(), pFile) == fixture.second.size();
        if (pFile && std::fclose(pFile) != 0)
            bOk = false;
        if (!bOk) {
            std::perror(strPath.c_str());
            return 1;
        }
        ++nWritten;
    }
    std::printf("%d seeds in %s\n", nWritten, argv[1]);
    return 0;
}
