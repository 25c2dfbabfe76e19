/* The only code of the test DLLs: an entry point that accepts every load. */
int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
