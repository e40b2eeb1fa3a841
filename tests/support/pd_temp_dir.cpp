/*
 * Creates a uniquely named folder, reads and writes files in it, and deletes it again. The stored
 * path doubles as the state: it is empty when creation failed or the folder was removed. Errors
 * from the file system are swallowed rather than thrown.
 */
#include "pd_temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

PD_TEMP_DIR::PD_TEMP_DIR(const char* szPrefix)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string strTemplate = (base / (std::string(szPrefix) + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so the template then holds the real name.
    if (::mkdtemp(&strTemplate[0]))
        m_dir = strTemplate;
}

void PD_TEMP_DIR::remove()
{
    // Lets the destructor run harmlessly after an explicit call.
    if (m_dir.empty())
        return;
    std::error_code ec;
    // A test may leave a folder without write permission behind.
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each folder gets its permissions before the iterator's next step descends into it.
    for (auto it = fs::recursive_directory_iterator(m_dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_dir, ec);
    m_dir.clear();
}

std::string PD_TEMP_DIR::write(const std::string& strName, const std::string& strData) const
{
    std::string strPath = file(strName);
    std::error_code ec;
    fs::create_directories(fs::path(strPath).parent_path(), ec);
    // The temporary stream closes at the end of this statement, so the data is written out before
    // the path is returned.
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strData;
    return strPath;
}

std::string PD_TEMP_DIR::read(const std::string& strName) const
{
    std::ifstream in(file(strName), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> PD_TEMP_DIR::entries() const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
