// The web page and the REST API as a module of the service program (lumvera-web.so
// beside it): loaded, with libmicrohttpd, GnuTLS and libcrypt, only when the
// configuration has an [http] table, or for `lumvera passwd`.
#include <cstdio>
#include <string>
#include <vector>

#include "web/passwd.h"
#include "web/web_part.h"

extern "C" __attribute__((visibility("default"))) service::Part* lumvera_make_part() { return new web::WebPart; }

// `lumvera passwd` with the arguments after "passwd".
extern "C" __attribute__((visibility("default"))) int lumvera_passwd_main(int argc, char** argv) {
  return web::passwdMain(std::vector<std::string>(argv, argv + argc), stdin, stdout, stderr);
}
