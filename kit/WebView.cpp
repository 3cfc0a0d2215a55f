/*
 * Keeps the page's text and, for a package page, its resource name, for the snapshot. Both loads
 * store the page at once; only the delegate's call waits for the main loop.
 */
#include "kit/WebView.h"

#include "kit/Application.h"
#include "os/resources/resources.h"
#include "os/runloop/runloop.h"

namespace kit {

void WebView::loadHTMLString(std::string html) {
  html_ = std::move(html);
  resource_.reset();
  NoteChange();
  FinishLoad();
}

void WebView::loadResource(const std::string& name) {
  html_ = os::ReadResource(name).value_or("");
  resource_ = name;
  NoteChange();
  FinishLoad();
}

void WebView::FinishLoad() {
  // Loading completes on a later turn of the loop, as a page load would.
  std::weak_ptr<WebView> weak = weak_from_this();
  // The weak reference lets the view be freed before the task runs. delegate_ is read then, so a
  // delegate set just after the load call is still told.
  os::RunLoop::Main().Post([weak] {
    if (auto view = weak.lock()) {
      if (view->delegate_) view->delegate_->webViewDidFinishLoad(*view);
    }
  });
}

void WebView::Describe(nlohmann::json& node) const {
  node["html"] = html_ ? nlohmann::json(*html_) : nlohmann::json(nullptr);
  node["resource"] = resource_ ? nlohmann::json(*resource_) : nlohmann::json(nullptr);
}

}  // namespace kit
