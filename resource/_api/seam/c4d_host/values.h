/* Values: vectors, matrices, times and parameter ids that cross by value, and the string,
 * file-name and GeData handles with their services. */
#ifndef C4D_HOST_VALUES_H__
#define C4D_HOST_VALUES_H__

#include "c4d_host/base.h"

HOST_EXTERN_C_BEGIN

/* GeData types (values ours) */
#define DA_NIL 0
#define DA_LONG 15
#define DA_REAL 19
#define DA_TIME 22
#define DA_VECTOR 23
#define DA_STRING 130
#define DA_FILENAME 131

/* description data types, as used in DescID levels and descriptions */
#define DTYPE_NONE 0
#define DTYPE_BOOL 400006001 /* ours */
#define DTYPE_LONG 15
#define DTYPE_REAL 19
#define DTYPE_TIME 22
#define DTYPE_VECTOR 23
#define DTYPE_STRING 130
#define DTYPE_FILENAME 131

/* parameter flags */
#define DESCFLAGS_GET_0 0
#define DESCFLAGS_SET_0 0

typedef struct HVector {
    double x, y, z;
} HVector;

typedef struct HMatrix {
    HVector off; /* position */
    HVector v1;  /* x axis: right */
    HVector v2;  /* y axis: up */
    HVector v3;  /* z axis: view direction */
} HMatrix;

/* Rational time; a denominator of 0 never leaves the host. */
typedef struct HTime {
    double num, den;
} HTime;

typedef struct HDescLevel {
    int32_t id, dtype, creator;
} HDescLevel;
typedef struct HDescID {
    int32_t depth;
    HDescLevel level[3];
} HDescID;

typedef struct HString HString;
typedef struct HFilename HFilename;
typedef struct HGeData HGeData;

typedef struct HStringTable {
    int32_t size;
    /* A new empty string, or null. [any-thread] */
    HString* (*alloc)(void);
    /* Frees a string of alloc; null is ignored. [any-thread] */
    void (*free)(HString* s);
    /* dst := src. [any-thread] */
    void (*copy)(HString* dst, const HString* src);
    /* s := the UTF-8 text, `len` bytes. [any-thread] */
    void (*set_utf8)(HString* s, const char* text, int32_t len);
    /* The UTF-8 text, alive until s changes; the length in *len. [any-thread] */
    const char* (*get_utf8)(const HString* s, int32_t* len);
    /* Whether a == b. [any-thread] */
    HBool (*equal)(const HString* a, const HString* b);
} HStringTable;

typedef struct HFilenameTable {
    int32_t size;
    /* A new empty file name, or null. [any-thread] */
    HFilename* (*alloc)(void);
    /* Frees a file name of alloc; null is ignored. [any-thread] */
    void (*free)(HFilename* f);
    /* dst := src. [any-thread] */
    void (*copy)(HFilename* dst, const HFilename* src);
    /* f := the path held by s. [any-thread] */
    void (*set_string)(HFilename* f, const HString* s);
    /* out := the path. [any-thread] */
    void (*get_string)(const HFilename* f, HString* out);
    /* dst := the directory part of src (empty when src has none). [any-thread] */
    void (*get_directory)(HFilename* dst, const HFilename* src);
    /* Whether the path is empty. [any-thread] */
    HBool (*is_empty)(const HFilename* f);
} HFilenameTable;

typedef struct HGeDataTable {
    int32_t size;
    /* A new DA_NIL value, or null. [any-thread] */
    HGeData* (*alloc)(void);
    /* Frees a value of alloc; null is ignored. [any-thread] */
    void (*free)(HGeData* d);
    /* dst := src. [any-thread] */
    void (*copy)(HGeData* dst, const HGeData* src);
    /* DA_* of the value. [any-thread] */
    int32_t (*get_type)(const HGeData* d);
    /* The value as Real; longs convert, anything else gives 0.0. [any-thread] */
    double (*get_real)(const HGeData* d);
    /* The value as long; reals truncate, anything else gives 0. [any-thread] */
    int32_t (*get_long)(const HGeData* d);
    /* The value as time; anything else gives 0/1. [any-thread] */
    void (*get_time)(const HGeData* d, HTime* out);
    /* The value as vector; anything else gives zero. [any-thread] */
    void (*get_vector)(const HGeData* d, HVector* out);
    /* out := the file name held, empty for anything else. [any-thread] */
    void (*get_filename)(const HGeData* d, HFilename* out);
    /* out := the string held, empty for anything else. [any-thread] */
    void (*get_string)(const HGeData* d, HString* out);
    /* d := a Real; every setter replaces value and type. [any-thread] */
    void (*set_real)(HGeData* d, double v);
    /* d := a long. [any-thread] */
    void (*set_long)(HGeData* d, int32_t v);
    /* d := a time; a denominator of 0 is refused. [any-thread] */
    void (*set_time)(HGeData* d, const HTime* v);
    /* d := a vector. [any-thread] */
    void (*set_vector)(HGeData* d, const HVector* v);
    /* d := a file name. [any-thread] */
    void (*set_filename)(HGeData* d, const HFilename* v);
    /* d := a string. [any-thread] */
    void (*set_string)(HGeData* d, const HString* v);
} HGeDataTable;

HOST_STATIC_ASSERT(sizeof(HVector) == 24, "HVector is three doubles");
HOST_STATIC_ASSERT(sizeof(HMatrix) == 96, "HMatrix is four vectors");
HOST_STATIC_ASSERT(sizeof(HTime) == 16, "HTime is two doubles");
HOST_STATIC_ASSERT(sizeof(HDescID) == 40, "HDescID holds three levels");

HOST_EXTERN_C_END

#endif /* C4D_HOST_VALUES_H__ */
