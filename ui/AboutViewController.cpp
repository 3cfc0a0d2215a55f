/*
 * Fills a black scroll view with a web view; aboutHtml() may be called only once loadView has
 * created it.
 */
#include "ui/AboutViewController.h"

void AboutViewController::loadView() {
  auto scroll = std::make_shared<kit::ScrollView>(kit::kApplicationFrame);
  setView(scroll);
  setTitle("About");
  scroll->setBackgroundColor(kit::Color::Black());
  aboutHtmlContent = std::make_shared<kit::WebView>(scroll->bounds());
  aboutHtmlContent->loadResource("about.html");
  scroll->addSubview(aboutHtmlContent);
}
