/*
 * Supplies the allocation functions, the process-wide default CA bundle path and the text helpers
 * used by the rest of the SDK. The path is one shared string behind one mutex. Text handed out by
 * copyText comes from kxsdk_malloc, so it goes back through kxsdk_free or freeSecret.
 */
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_json.h"
#include "sdk_private.h"

namespace {

// Both statics are built on first use, which C++ makes thread-safe, so no start-up order matters.
std::mutex& caMutex() {
    static std::mutex m;
    return m;
}

std::string& caBundle() {
    static std::string path;
    return path;
}

}  // namespace

extern "C" {

void* kxsdk_malloc(size_t size) { return std::malloc(size); }
void* kxsdk_calloc(size_t count, size_t size) { return std::calloc(count, size); }
void* kxsdk_realloc(void* block, size_t size) { return std::realloc(block, size); }
void kxsdk_free(void* block) { std::free(block); }

// The pointers are nulled after freeing, so a second release of the same head does nothing. The
// head struct itself is not freed.
void kxsdk_response_head_release(kxsdk_response_head* head) {
    if (!head)
        return;
    kxsdk_free(head->body);
    kxsdk_json_delete(head->json);
    kxsdk_free(head->aux_text);
    head->body = nullptr;
    head->json = nullptr;
    head->aux_text = nullptr;
}

void kxsdk_morvane_set_default_ca_bundle(const char* path) {
    std::lock_guard<std::mutex> lock(caMutex());
    caBundle() = path ? path : "";
}

int kxsdk_morvane_multithread_safe_openssl(void) { return 0; }
int kxsdk_morvane_multithread_safe_openssl_cleanup(void) { return 0; }

}  // extern "C"

namespace kxsdk {

// Returns a copy made under the lock: a reference could change while the caller reads it.
std::string defaultCaBundle() {
    std::lock_guard<std::mutex> lock(caMutex());
    return caBundle();
}

char* copyText(const char* text) {
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* out = static_cast<char*>(kxsdk_malloc(n));
    if (out)
        std::memcpy(out, text, n);
    return out;
}

void freeSecret(char* text) {
    if (!text)
        return;
    // volatile so the wipe is not dropped as a dead store before free.
    volatile char* p = text;
    // Wipes up to the first NUL; bytes after it are not touched.
    while (*p)
        *p++ = 0;
    kxsdk_free(text);
}

bool holdsLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

void wipeText(std::string* text) {
    volatile char* p = text->empty() ? nullptr : &(*text)[0];
    for (size_t i = 0; i < text->size(); ++i)
        p[i] = 0;
    text->clear();
}

}  // namespace kxsdk
