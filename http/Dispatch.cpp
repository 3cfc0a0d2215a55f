#include "http/Dispatch.h"

#include <vector>

#include "os/clock/clock.h"
#include "os/log/log.h"
#include "tivo/ContainerQuery.h"
#include "tivo/RootContainer.h"
#include "tivo/TextCodecs.h"

using os::Level;
using os::Log;

namespace {

Reply QueryContainer(const std::vector<std::string>& parameters, const ContentProviders* providers,
                     const ShareNames& names) {
  const ContainerQuery query = ContainerQuery::FromParameters(parameters);
  if (query.container == "%2F") {
    Log(Level::Debug, "RootContainer, processing root container request.");
    return Reply::Whole(RootContainerReply(names.photos, names.music, os::LocalDateTimeText(os::Now())));
  }
  const ContentProvider* provider = providers && query.container ? providers->Find(*query.container) : nullptr;
  if (provider) return provider->QueryContainer(query);
  // A TiVo asks for video too; this server has none and stays silent.
  if (query.container == "Video") return Reply::Silence();
  Log(Level::Error, "QueryContainer for an unknown Container: %s", query.container.value_or("").c_str());
  return Reply::Whole("HTTP/1.0 404 Not Found\r\nServer: Tervane/1.2\r\n\r\n");
}

}  // namespace

Reply Dispatch(const HttpRequest& request, const ContentProviders* providers, const ShareNames& names) {
  const std::string& target = request.target;
  const std::string path = target.substr(0, target.find('?'));
  const std::vector<std::string> parameters = QueryParameters(target);

  if (const ContentProvider* provider = providers ? providers->Find(path) : nullptr) {
    return provider->SendFile(path, FileQuery::FromParameters(parameters));
  }
  if (!target.starts_with("/TiVoConnect")) {
    Log(Level::Debug, "Not a TiVoConnect command.");
    return Reply::Whole(
        "HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html><h1>TiVoConnect for the iPhone</h1></html>\n");
  }
  const std::string command = parameters.empty() ? std::string() : parameters.front();
  if (command == "Command=QueryContainer") {
    Log(Level::Debug, "Received QueryContainer command.");
    return QueryContainer(parameters, providers, names);
  }
  Log(Level::Info, "Unsupported command: %s.", command.c_str());
  return Reply::Whole(
      "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><h1>TiVoConnect Unsupported "
      "Command</h1></html>\r\n");
}
