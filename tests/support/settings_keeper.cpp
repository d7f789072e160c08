// Compiled into every test program: the program's settings key as the program found it is put back
// when it ends, so that no test program passes or fails because of the one run before it (a poll
// period of a minute left behind makes another program's first message wait a minute).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_probe.h"

namespace {

struct StoredValue {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

class SettingsKeeper : public ::testing::Environment {
public:
    void SetUp() override
    {
        HKEY key = nullptr;
        existed_ = RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (!existed_)
            return;
        char keyClass[256] = "";
        DWORD classSize = sizeof keyClass;
        RegQueryInfoKeyA(key, keyClass, &classSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        keyClass_ = keyClass;
        for (DWORD index = 0;; index++) {
            char name[16384];
            DWORD nameLength = sizeof name, type = 0, size = 0;
            if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
                break;
            StoredValue value = {std::string(name, nameLength), type, std::vector<BYTE>(size)};
            RegQueryValueExA(key, value.name.c_str(), nullptr, nullptr, value.data.data(), &size);
            value.data.resize(size);
            values_.push_back(value);
        }
        RegCloseKey(key);
    }

    void TearDown() override
    {
        DeleteSettingsKey();
        if (!existed_)
            return;
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, const_cast<char *>(keyClass_.c_str()),
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        for (const StoredValue &value : values_)
            RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(), (DWORD)value.data.size());
        RegCloseKey(key);
    }

private:
    bool existed_ = false;
    std::string keyClass_;
    std::vector<StoredValue> values_;
};

::testing::Environment *const keeper = ::testing::AddGlobalTestEnvironment(new SettingsKeeper);

}
