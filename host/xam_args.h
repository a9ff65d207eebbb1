/* Records that the host hands to the plug-in's methods: the attribute pairs of
 * DriverNew and the argument records of the document methods; and the
 * session information record that SessionGetInfo hands back. The byte
 * offsets in the comments are those of the 32-bit layout; reserved fields
 * fill the gaps the host leaves. */
#ifndef TGW_HOST_XAM_ARGS_H
#define TGW_HOST_XAM_ARGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One (key, value) pair of an attribute list; a null key ends the list. */
typedef struct XamAttrPair {
    const char *key; /* attribute name, compared exactly */
    void *value;     /* integer, data address or function address */
} XamAttrPair;

/* StreamNew argument (60 bytes in the 32-bit layout). */
typedef struct TgwStreamNewArg {
    uint16_t size;        /*  0: 60 */
    uint16_t version;     /*  2: 1360 */
    uint32_t reserved4;   /*  4 */
    void *collection;     /*  8: collection handle, or null for the session's default */
    uintptr_t reserved12; /* 12 */
    uintptr_t reserved16; /* 16 */
    void *oob;            /* 20: out-of-band argument record (tgwHttpOOBArgRec), or null */
    uint32_t flags;       /* 24: bit 0: a cached copy may serve a secured repository */
    const char *key;      /* 28: document key */
    uintptr_t reserved32; /* 32 */
    uintptr_t reserved36; /* 36 */
    uintptr_t reserved40; /* 40 */
    uintptr_t reserved44; /* 44 */
    uintptr_t docSet;     /* 48: reference of the indexed document set */
    uint32_t docId;       /* 52: identifier of the document in that set */
    uint16_t fieldValue;  /* 56: passed on from DocFieldRead, unread */
    uint16_t reserved58;  /* 58 */
} TgwStreamNewArg;

/* DocFieldRead argument. */
typedef struct TgwDocFieldReadArg {
    uint16_t size;            /*  0 */
    uint16_t version;         /*  2 */
    const char *key;          /*  4: document key */
    uint16_t fieldValue;      /*  8: copied to the StreamNew argument's offset 56 */
    uint16_t fieldCount;      /* 10: number of requested fields */
    const char *const *names; /* 12: the requested field names */
    uintptr_t docSet;         /* 16: document set reference */
    uint32_t docId;           /* 20: document identifier */
} TgwDocFieldReadArg;

/* DocExist argument: the document key at offset 4. */
typedef struct TgwDocExistArg {
    uint16_t size;    /* 0 */
    uint16_t version; /* 2 */
    const char *key;  /* 4: document key */
} TgwDocExistArg;

/* SecurityCheckDocs argument (24 bytes in the 32-bit layout). */
typedef struct TgwSecurityCheckDocsArg {
    uint16_t size;      /*  0 */
    uint16_t version;   /*  2 */
    uint32_t docCount;  /*  4: documents in the result set */
    uint32_t reserved8; /*  8 */
    uint8_t *bitmap;    /* 12: bit i (bit i % 8 of byte i / 8) set: document i may be shown;
                                handed in cleared, the plug-in only sets bits */
    uintptr_t docSet;   /* 16: the document set that holds the result */
    uint32_t limit;     /* 20: passing documents wanted; 0: all */
} TgwSecurityCheckDocsArg;

/* DocSetNew argument: its key at offset 4. */
typedef struct TgwDocSetNewArg {
    uint16_t size;    /* 0 */
    uint16_t version; /* 2 */
    const char *key;  /* 4: key of the document set */
} TgwDocSetNewArg;

/* SessionNew argument (also the argument of the exported configRead): the
 * fields the plug-in reads. 44 bytes in the 32-bit layout. */
typedef struct TgwSessionNewArg {
    uint16_t size;            /*  0 */
    uint16_t version;         /*  2 */
    uint32_t reserved4;       /*  4 */
    void *driver;             /*  8: the TgwAppDriver made by DriverNew */
    void *hostSession;        /* 12: the host session object (XamSession), or null */
    void *collection;         /* 16: the host's collection handle */
    uintptr_t reserved20;     /* 20 */
    const char *directory;    /* 24: the collection directory */
    uintptr_t reserved28;     /* 28 */
    uintptr_t reserved32;     /* 32 */
    uintptr_t reserved36;     /* 36 */
    uint16_t defaultModuleId; /* 40: default security module id of the repositories */
    uint16_t reserved42;      /* 42 */
} TgwSessionNewArg;

struct TgwHttpRepository; /* a repository record of the gateway configuration */

/* Session information record (104 bytes), made by SessionGetInfo and
 * released by SessionGetInfoFree; it points into the session. */
typedef struct TgwSessionInfoRec {
    uint32_t reserved0;                      /*  0 */
    const char *name;                        /*  4: "Kelvane HTTP Gateway" */
    uint16_t versionMajor;                   /*  8: 3 */
    uint16_t versionMinor;                   /* 10: 0 */
    uint16_t textCount;                      /* 12: entries of texts (2) */
    uint16_t reserved14;                     /* 14 */
    const char *const *texts;                /* 16: description and legal notice */
    uintptr_t reserved20;                    /* 20 */
    void *session;                           /* 24: the session (TgwAppSession) */
    uintptr_t reserved28[12];                /* 28 */
    uint16_t repositoryCount;                /* 76: entries of repositories */
    uint16_t reserved78;                     /* 78 */
    struct TgwHttpRepository **repositories; /* 80: the configuration's records, or null */
    uintptr_t reserved84[5];                 /* 84 */
} TgwSessionInfoRec;

#ifdef __cplusplus
}
#endif

#endif
