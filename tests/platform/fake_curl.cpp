// A library named libcurl.so that has only two of the five entry points
// the fetch resolves, for the loader's retry test.
extern "C" void *curl_easy_init()
{
    return nullptr;
}

extern "C" int curl_easy_perform(void *)
{
    return 0;
}
