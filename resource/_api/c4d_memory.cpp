/*
 * Forwards allocation, release and sleep to the host's table; a zero-size request becomes one
 * byte.
 */
#include "c4d_memory.h"

const HostTable* t_C4DOS = nullptr;

void* Allocate(size_t size, LONG line, const CHAR* file) { return C4DOS()->memory->alloc(size ? size : 1, line, file); }

void Release(void* block) {
    if (block) C4DOS()->memory->free(block);
}

void GeSleep(LONG milliseconds) { C4DOS()->system->sleep(milliseconds); }
