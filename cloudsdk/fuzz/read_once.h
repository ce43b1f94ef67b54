#pragma once
// One answer body through one reader of the cloud SDK: the response is made
// zeroed as the SDK makes it and released by its own destroyer, so leaks and
// overruns both show.
#include <string>

#include "cloudsdk/kxsdk.h"

template <class R, class Reader, class Destroy>
void readOnce(const std::string& body, Reader reader, Destroy destroy) {
    R* r = static_cast<R*>(kxsdk_calloc(1, sizeof(R)));
    if (!r) return;
    reader(body.c_str(), r);
    destroy(r);
}
