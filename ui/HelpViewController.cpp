/*
 * Fills a black scroll view with a web view, both screen-sized; helpHtml() may be called only
 * after loadView.
 */
#include "ui/HelpViewController.h"

void HelpViewController::loadView() {
  auto scroll = std::make_shared<kit::ScrollView>(kit::kScreenBounds);
  setView(scroll);
  setTitle("Help");
  scroll->setBackgroundColor(kit::Color::Black());
  helpHtmlContent = std::make_shared<kit::WebView>(kit::kScreenBounds);
  helpHtmlContent->loadResource("help.html");
  scroll->addSubview(helpHtmlContent);
}
