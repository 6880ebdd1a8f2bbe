/* The C form of the configuration library's exports, shared by the library, the client's
   binding and any other caller.

   Wide strings are NUL-terminated UTF-16 (char16_t) allocated with malloc; an empty string is a
   null pointer. An export that assigns a caller's variable frees its old value with free first,
   so variables must start out null (or hold a malloc'd string); the caller frees what it gets. */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TConfig_IMS_WEB {
    char16_t* Code;
    char16_t* ImsHost;
    char16_t* WelcomeUrl;
    char16_t* AccountUrl;
    char16_t* TelbookUrl;
    char16_t* CardUrl;
    char16_t* RegisterUrl;
    char16_t* RegisterEndPath;
    char16_t* OrderUrl;
} TConfig_IMS_WEB;

typedef struct TPublicConfig {
    char16_t* WelcomeUrl;
    char16_t* RegisterUrl;
    char16_t* RegisterEndPath;
    char16_t* HelpUrl;
    char16_t* Reserved;
} TPublicConfig;

/* The library's file under the program folder. */
#define RILO_CONFIG_LIBRARY_PATH "Rilo/Dlls/RiloConfig.so"

typedef void (*TGetConfigProc)(TConfig_IMS_WEB* record, int32_t group);
typedef void (*TGetIMSProc)(char16_t** host, int32_t group);
typedef void (*TGetProxyProc)(char16_t** host, int32_t area, int32_t kind);
typedef void (*TGetPublicConfigProc)(TPublicConfig* record);
typedef void (*TGetSipTunnalServerProc)(char16_t** host);

void GetConfig(TConfig_IMS_WEB* record, int32_t group);
void GetIMS(char16_t** host, int32_t group);
void GetProxy(char16_t** host, int32_t area, int32_t kind);
void GetPublicConfig(TPublicConfig* record);
void GetSipTunnalServer(char16_t** host);

#ifdef __cplusplus
}
#endif
