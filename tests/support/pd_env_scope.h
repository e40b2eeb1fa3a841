#pragma once

#include <cstdlib>
#include <string>

#include "platform/pd_platform.h"

// An environment variable with a value of the test's for the object's life;
// what it was before (or its absence) comes back after.
class PD_ENV_SCOPE
{
public:
    PD_ENV_SCOPE(const char* szName, const char* szValue) : m_strName(szName)
    {
        const char* szOld = environmentValue(szName);
        m_bHadOld = szOld != nullptr;
        if (szOld)
            m_strOld = szOld;
        setEnvironmentValue(szName, szValue);
    }
    ~PD_ENV_SCOPE()
    {
        if (m_bHadOld)
            setEnvironmentValue(m_strName.c_str(), m_strOld.c_str());
        else
            ::unsetenv(m_strName.c_str());
    }
    PD_ENV_SCOPE(const PD_ENV_SCOPE&) = delete;
    PD_ENV_SCOPE& operator=(const PD_ENV_SCOPE&) = delete;

private:
    std::string m_strName;
    bool m_bHadOld;
    std::string m_strOld;
};
