// A module loaded at run time whose one thread-local block is too large for
// the static TLS that glibc keeps spare for such modules: each thread's
// copy is allocated on its first use, as Mesa's LLVM's is in a windowed run.
thread_local char dynamic_tls_block[1 << 20];

extern "C" char *dynamic_tls_module_block()
{
    return dynamic_tls_block;
}
