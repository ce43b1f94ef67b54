#pragma once
// Points HOME and the XDG folders at a fresh temporary tree for one test and puts
// the previous environment back afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include "testsupport/testsupport.h"

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto& [name, old] : m_saved) {
            if (old.first)
                setenv(name.c_str(), old.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        if (m_saved.count(name))
            return;
        const char* v = std::getenv(name.c_str());
        m_saved[name] = {v != nullptr, v ? v : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = m_dir.path() + "/home";
        mkdir(m_home.c_str(), 0700);
        m_env.set("HOME", m_home);
        m_env.set("XDG_DATA_HOME", m_dir.path() + "/data");
        m_env.set("XDG_STATE_HOME", m_dir.path() + "/state");
        m_env.set("XDG_CONFIG_HOME", m_dir.path() + "/config");
        m_env.set("XDG_RUNTIME_DIR", m_dir.path() + "/run");
        m_env.unset("XDG_PICTURES_DIR");
        m_env.unset("KAVEX_INSTALL_DIR");
        mkdir((m_dir.path() + "/run").c_str(), 0700);
    }
    std::string root() const { return m_dir.path(); }

    kztest::TempDir m_dir;
    ScopedEnv m_env;
    std::string m_home;
};
