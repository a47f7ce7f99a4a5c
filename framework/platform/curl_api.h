// The few libcurl entry points and option numbers the fetch uses. The
// library is loaded at run time by name; nothing links it and no curl
// header is needed. The numbers are libcurl's stable ABI values.
#pragma once

#include <cstddef>

typedef void KeshCurl;  // libcurl's easy handle
typedef int KeshCurlCode;  // 0 success
typedef size_t (*KeshCurlWrite)(char *data, size_t size, size_t count, void *user);

typedef KeshCurl *(*KeshCurlEasyInit)();
typedef KeshCurlCode (*KeshCurlEasySetopt)(KeshCurl *curl, int option, ...);
typedef KeshCurlCode (*KeshCurlEasyPerform)(KeshCurl *curl);
typedef void (*KeshCurlEasyCleanup)(KeshCurl *curl);
typedef const char *(*KeshCurlEasyStrerror)(KeshCurlCode code);

// Options taking a long.
constexpr int KESH_CURLOPT_TIMEOUT = 13;
constexpr int KESH_CURLOPT_NOPROGRESS = 43;
constexpr int KESH_CURLOPT_FAILONERROR = 45;  // status 400 or above fails
constexpr int KESH_CURLOPT_FOLLOWLOCATION = 52;
constexpr int KESH_CURLOPT_POSTFIELDSIZE = 60;
constexpr int KESH_CURLOPT_MAXREDIRS = 68;
constexpr int KESH_CURLOPT_CONNECTTIMEOUT = 78;
constexpr int KESH_CURLOPT_NOSIGNAL = 99;
constexpr int KESH_CURLOPT_PROTOCOLS = 181;        // bit mask, older libraries
constexpr int KESH_CURLOPT_REDIR_PROTOCOLS = 182;  // bit mask, older libraries
// Options taking a pointer.
constexpr int KESH_CURLOPT_WRITEDATA = 10001;
constexpr int KESH_CURLOPT_URL = 10002;
constexpr int KESH_CURLOPT_POSTFIELDS = 10015;
constexpr int KESH_CURLOPT_PROTOCOLS_STR = 10318;        // libcurl 7.85 on
constexpr int KESH_CURLOPT_REDIR_PROTOCOLS_STR = 10319;  // libcurl 7.85 on
// Options taking a function.
constexpr int KESH_CURLOPT_WRITEFUNCTION = 20011;

constexpr long KESH_CURLPROTO_HTTP = 1;
constexpr long KESH_CURLPROTO_HTTPS = 2;
