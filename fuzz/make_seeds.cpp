// Writes the seed corpus of the fuzz target: the PDF fixtures of the tests,
// one file each, into the folder given on the command line.
#include <cstdio>
#include <string>

#include "content/form_fixtures.h"
#include "content/vertical_pdf.h"
#include "doc/pd_doc_fixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    int nWritten = 0;
    auto fixtures = pd_fixtures::allFixtures();
    for (auto& fixture : formfix::allFormFixtures())
        fixtures.push_back(std::move(fixture));
    for (auto& fixture : vertfix::allVerticalFixtures())
        fixtures.push_back(std::move(fixture));
    for (const auto& fixture : fixtures) {
        std::string strPath = std::string(argv[1]) + "/" + fixture.first + ".pdf";
        FILE* pFile = std::fopen(strPath.c_str(), "wb");
        if (!pFile || std::fwrite(fixture.second.data(), 1, fixture.second.size(), pFile) != fixture.second.size()) {
            std::perror(strPath.c_str());
            if (pFile)
                std::fclose(pFile);
            return 1;
        }
        std::fclose(pFile);
        ++nWritten;
    }
    std::printf("%d seeds in %s\n", nWritten, argv[1]);
    return 0;
}
