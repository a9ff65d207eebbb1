/* Methods of the attribute table whose work is not built yet. Each answers
 * kXamFailed (general failure) and touches nothing, so a host that calls one gets a
 * clean refusal. A method's definition moves out of this file when its unit
 * is written. */
#include "frame/methods.h"
#include "xam.h"

namespace {
constexpr int16_t kNotAvailable = kXamFailed;
}

int16_t TgwHttpGetSchema(void *, void *, void **) {
    return kNotAvailable;
}
int16_t TgwHttpGetSchemaFree(void *) {
    return kNotAvailable;
}
int16_t TgwHttpDocExists(void *, void *, TgwDocExistArg *) {
    return kNotAvailable;
}
int16_t TgwHttpDocFieldRead(void *, void *, TgwDocFieldReadArg *, void **) {
    return kNotAvailable;
}
int16_t TgwHttpDocFieldReadFree(void *) {
    return kNotAvailable;
}
