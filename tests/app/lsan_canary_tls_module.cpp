// A library that the leak canary loads with dlopen: its thread-local block
// is then the dynamic kind, which the dynamic linker allocates with malloc in
// each thread that first reaches it. 48 bytes: AddressSanitizer's allocator
// puts such blocks 16 bytes past a page boundary once in 64.

extern "C" {

thread_local long quorel_canary_block[6];

__attribute__((visibility("default"))) long* quorel_canary_touch_block()
{
    quorel_canary_block[0] = 1;
    return quorel_canary_block;
}
}
