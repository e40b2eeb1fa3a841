#pragma once
// A private temporary folder for one test, removed with everything in it
// when the object goes away.

#include <filesystem>
#include <string>
#include <vector>

class PD_TEMP_DIR {
public:
    // Made under the system's temporary folder as "<szPrefix>-XXXXXX", mode
    // 0700; a test that cannot make it fails at once (ok() is false).
    explicit PD_TEMP_DIR(const char* szPrefix = "velmor-test");
    ~PD_TEMP_DIR() { remove(); }
    PD_TEMP_DIR(const PD_TEMP_DIR&) = delete;
    PD_TEMP_DIR& operator=(const PD_TEMP_DIR&) = delete;

    bool ok() const { return !m_dir.empty(); }
    const std::filesystem::path& path() const { return m_dir; }
    // The path of a file in the folder (not created).
    std::string file(const std::string& strName) const { return (m_dir / strName).string(); }
    // Writes strData into the file strName (replacing it), making the folders
    // of a relative name like "sub/a.pdf" first, and returns its path.
    std::string write(const std::string& strName, const std::string& strData) const;
    // The whole file strName ("" when it cannot be read).
    std::string read(const std::string& strName) const;
    // Removes the folder with everything in it now, as the destructor does:
    // for a death-test child, which leaves by _exit and runs no destructor.
    void remove();
    // The names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path m_dir;
};
