// Shows an HTML page (UIWebView): a text, or a package resource. Loading finishes on a
// later turn of the main loop, when the delegate is told.
#pragma once

#include "kit/View.h"

namespace kit {

class WebView;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // A load has finished; on the main loop.
  virtual void webViewDidFinishLoad(WebView& view) = 0;
};

class WebView : public View, public std::enable_shared_from_this<WebView> {
 public:
  using View::View;

  // Shows `html` (no base address).
  void loadHTMLString(std::string html);
  // Shows the package resource `name` (e.g. "about.html"); an unknown resource shows
  // an empty page.
  void loadResource(const std::string& name);

  // The page shown; nothing before the first load.
  const std::optional<std::string>& html() const { return html_; }
  // The resource name of the page shown, when it came from the package.
  const std::optional<std::string>& resource() const { return resource_; }
  // Not owned; may be null.
  void setDelegate(WebViewDelegate* value) { delegate_ = value; }

 protected:
  std::string Kind() const override { return "web"; }
  void Describe(nlohmann::json& node) const override;

 private:
  void FinishLoad();

  std::optional<std::string> html_;
  std::optional<std::string> resource_;
  WebViewDelegate* delegate_ = nullptr;
};

}  // namespace kit
