// SPDX-License-Identifier: Apache-2.0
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

/* Out-of-band argument record of StreamNew: extra request header text that
 * the caller hands in. A record whose first four bytes are not the tag is
 * ignored. */
#define TGW_OOB_TAG "t00b" /* the characters t, zero, zero, b */
typedef struct tgwHttpOOBArgRec {
    char tag[4];         /*  0: TGW_OOB_TAG, without a terminator */
    uint32_t reserved4;  /*  4 */
    uintptr_t reserved8; /*  8 */
    const char *header;  /* 12: extra request header lines, or null */
} tgwHttpOOBArgRec;

/* Token types of XamToken. */
#define XAM_TOKEN_TEXT 258  /* a chunk of the document's content */
#define XAM_TOKEN_FIELD 340 /* one field of the document */
#define XAM_TOKEN_END 65535 /* the end of the document */
/* Value kinds of a field token. */
#define XAM_VALUE_TEXT 1
#define XAM_VALUE_NUMBER 3 /* unsigned 32-bit number */
#define XAM_VALUE_DATE 4   /* host date */
/* Flag bit of a field token. */
#define XAM_TOKEN_FLAG_FIELD 0x04

/* One token of a stream (48 bytes), handed out by StreamGetToken and taken
 * back by StreamFreeToken. Tokens never own what they point to: chunks point
 * into the stream's content, texts into the stream's own strings, names to
 * static names; all stay valid until the stream is freed. Every byte not
 * named for a type is zero. */
typedef struct XamToken {
    void *stream;        /*  0: the stream that handed the token out */
    uint32_t reserved4;  /*  4 */
    const char *chunk;   /*  8: text: the chunk's first byte */
    uint32_t length;     /* 12: text: the chunk's length in bytes */
    uint32_t reserved16; /* 16 */
    uint8_t flags;       /* 20: field: XAM_TOKEN_FLAG_FIELD */
    uint8_t reserved21;  /* 21 */
    uint16_t type;       /* 22: XAM_TOKEN_TEXT, XAM_TOKEN_FIELD or XAM_TOKEN_END */
    union {
        uint32_t chunkLength; /* 24: text: the chunk's length again */
        const char *name;     /* 24: field: the field name */
    } u24;
    union {
        const char *chunk; /* 28: text: the chunk's first byte again */
        uint32_t kind;     /* 28: field: XAM_VALUE_TEXT, _NUMBER or _DATE */
    } u28;
    uint32_t reserved32; /* 32 */
    uint32_t value;      /* 36: field: the text's length, the number or the date */
    const char *text;    /* 40: field of kind XAM_VALUE_TEXT: the text */
    uint32_t reserved44; /* 44 */
} XamToken;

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

/* One column of the schema (20 bytes): a field the gateway can deliver. */
typedef struct TgwColumnInfo {
    uint32_t type;    /*  0: XAM_VALUE_TEXT, _NUMBER, _DATE, or TGW_COLUMN_DOCUMENT */
    const char *name; /*  4: the field name, or null in the empty column */
    uint32_t flags;   /*  8 */
    uint16_t form;    /* 12: bit TGW_COLUMN_FORM_VALUE: the value word is the value itself */
    uint16_t size;    /* 14 */
    uint32_t id;      /* 16: column id */
} TgwColumnInfo;

/* Column type of the document itself. */
#define TGW_COLUMN_DOCUMENT 6
/* Value form bit: the value word holds a number, not a text pointer. */
#define TGW_COLUMN_FORM_VALUE 0x2

/* Schema record handed out by GetSchema (20 bytes, zero-filled); released
 * by GetSchemaFree. */
typedef struct TgwSchemaRec {
    uint16_t size;                 /*  0: sizeof(TgwSchemaRec) */
    uint16_t version;              /*  2: 1360 */
    void *session;                 /*  4: the session */
    uint16_t reserved8;            /*  8 */
    uint16_t columnCount;          /* 10: 14 */
    const TgwColumnInfo **columns; /* 12: the columns in table order (shared, static) */
    uint32_t reserved16;           /* 16 */
} TgwSchemaRec;

/* Field-read result handed out by DocFieldRead (28 bytes in the 32-bit
 * layout, followed in the same allocation by the n value words, the n
 * column pointers and the n column records); released by DocFieldReadFree. */
typedef struct TgwFieldReadResult {
    uint16_t size;           /*  0: sizeof(TgwFieldReadResult) */
    uint16_t version;        /*  2: 1360 */
    void *session;           /*  4: the session */
    uint32_t one;            /*  8: 1 */
    uint16_t count;          /* 12: n, the requested names */
    uint16_t reserved14;     /* 14 */
    TgwColumnInfo **columns; /* 16: n column records, one per requested name */
    uintptr_t *values;       /* 20: n value words: a text pointer, a number or a pointer */
    void *stream;            /* 24: the stream that holds the values */
} TgwFieldReadResult;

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
