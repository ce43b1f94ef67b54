#pragma once
/* The SDK's file-open function: a file opened by a bit set of modes, held in a
 * small handle record. Downloads open their files through it for appending, so
 * that every write lands at the file's end. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KXSDK_FILE_READ = 1,
    KXSDK_FILE_WRITE = 2,
    KXSDK_FILE_READ_WRITE = 4,
    KXSDK_FILE_CREATE = 8, /* create or truncate */
    KXSDK_FILE_APPEND = 16, /* every write at the end; created when missing */
    KXSDK_FILE_UNBUFFERED = 32 /* the descriptor is never buffered: accepted, changes nothing */
};

typedef struct kxsdk_file {
    int fd;         /* the operating system's handle */
    uint32_t flags; /* as opened */
    int owns_handle;
} kxsdk_file;

/* 0 with *out set; 1 when the file cannot be opened (logged with the open
 * values and the system's error code); 4 when the record cannot be allocated;
 * -3 for a NULL path or out. */
int kxsdk_open_file(const char* path, uint32_t flags, kxsdk_file** out);
/* Closes the handle when the record owns it and releases the record; 0, or
 * the system's error code of the close. NULL does nothing. */
int kxsdk_close_file(kxsdk_file* file);

#ifdef __cplusplus
}
#endif
