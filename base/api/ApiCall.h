// One call of the JSON interface scripts use, as the screen server hands it over and the
// service answers it: no sockets, no HTTP library on either side.
#pragma once

#include <map>
#include <string>

struct ApiCall {
  std::string method;  // "GET", "POST", "PUT", "DELETE"
  std::string path;    // "/api/transfers/3", decoded
  std::map<std::string, std::string> query;
  std::string body;
};

struct ApiAnswer {
  int status = 200;
  std::string json;  // the body; empty for 204
};
