#pragma once
// Protection of account passwords and tokens that cross the local bus:
// AES-256-CBC (PKCS#7) under one key and IV per user, then Base64. The key and
// IV live in the user's configuration file "com.kavex.bustoken.json" (members
// "busTokenKey", 64 hex digits, and "busTokenIV", 32 hex digits, mode 0600),
// made from the system's random source by the first program that needs it,
// and made again in the same way (the old file moved aside under a dated
// name) when no key can be read from it; they are read at each call, wiped
// after it, and never logged. Any thread may
// call; calls are serialised process-wide.
#include <string>

// The empty text maps to itself without touching the cipher. The two-argument
// forms report failure (missing or bad configuration, a text that is not a
// protected form, a wrong key) as false; the one-argument forms log it and
// return the empty text, never whatever the cipher produced: a garbled text would
// otherwise be sent on as the user's password or token.
bool encryptBusToken(const std::string& plain, std::string* protectedText);
bool decryptBusToken(const std::string& protectedText, std::string* plain);
std::string encryptBusToken(const std::string& plain);
std::string decryptBusToken(const std::string& protectedText);

// Where the configuration is read from: the path set here when not empty, else
// $KAVEX_BUS_TOKEN_CONFIG, else the user's configuration folder
// (KavexFileManager::configDirectory), where it is made when missing or
// unreadable; the first two are taken as they are.
void setBusTokenConfigPath(const std::string& path);
std::string busTokenConfigPath();
