// The host program started as a user starts it, on one plug-in's page, its output in a log.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>

extern char** environ;

namespace kzbench {

// The host at exe on the plug-in's page, stdout and stderr into log; its pid, or -1.
inline pid_t startHostProgram(std::string exe, const char* plugin, const std::string& log) {
    char option[] = "-start-plugin";
    std::string name = plugin;
    char* argv[] = {exe.data(), option, name.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace kzbench
