// Arbitrary answer bodies through every media reader; each response is
// released by its own destroyer, so leaks and overruns both show.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloudsdk/kxsdk_morvane_media2.h"
#include "read_once.h"

// Feeds one fuzz input to eleven JSON readers in turn, as if it were the body of each call's
// answer. Every readOnce call allocates its own response and shares only the constant body, so the
// calls are independent and a body that one reader rejects still reaches the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input has no terminating NUL, and readOnce hands the readers body.c_str() without a
    // length, so this copy supplies the end mark. An input of the four bytes 7B 7D 00 41 therefore
    // looks like "{}" to code that stops at the NUL.
    const std::string body(reinterpret_cast<const char*>(data), size);
    // The response type must be spelled out because readOnce cannot deduce it from the two
    // functions; it also sets the size of the zeroed block. The reader's result is dropped and the
    // destroyer runs even after a failed parse, so it has to cope with a half-filled response.
    readOnce<kxsdk_morvane_media2_index_response>(body, json_parse_media2_index_response,
                                                  kxsdk_morvane_media2_index_response_destroy);
    readOnce<kxsdk_morvane_media2_media_user_get_response>(body, json_parse_media2_media_user_get_response,
                                                           kxsdk_morvane_media2_media_user_get_response_destroy);
    readOnce<kxsdk_morvane_media2_derivative_search_zemi_response>(
        body, json_parse_media2_derivative_search_zemi_response,
        kxsdk_morvane_media2_derivative_search_zemi_response_destroy);
    readOnce<kxsdk_morvane_media2_derivative_media_get_response>(
        body, json_parse_media2_derivative_media_get_response, kxsdk_morvane_media2_derivative_media_get_response_destroy);
    readOnce<kxsdk_morvane_media2_moment_list_response>(body, json_parse_media2_moment_list_response,
                                                        kxsdk_morvane_media2_moment_list_response_destroy);
    readOnce<kxsdk_morvane_media2_delete_response>(body, json_parse_media2_delete_response,
                                                   kxsdk_morvane_media2_delete_response_destroy);
    readOnce<kxsdk_morvane_media2_playurl_response>(body, json_parse_media2_playurl_response,
                                                    kxsdk_morvane_media2_playurl_response_destroy);
    // The first "destroy" belongs to the response's name; the function ending in the second one
    // releases it.
    readOnce<kxsdk_morvane_media2_moment_destroy_response>(body, json_parse_media2_moment_destroy_response,
                                                           kxsdk_morvane_media2_moment_destroy_response_destroy);
    readOnce<kxsdk_morvane_media2_media_download_response>(body, json_parse_media2_media_download_response,
                                                           kxsdk_morvane_media2_media_download_response_destroy);
    readOnce<kxsdk_morvane_media2_moment_create_response>(body, json_parse_media2_moment_create_response,
                                                          kxsdk_morvane_media2_moment_create_response_destroy);
    readOnce<kxsdk_morvane_media2_update_response>(body, json_parse_media2_update_response,
                                                   kxsdk_morvane_media2_update_response_destroy);
    // libFuzzer expects 0 here, also for bodies that did not parse; -1 would keep the input out of
    // the corpus.
    return 0;
}
