/*
 * Builds a controller's view on first access and notes changes to the view, title and bar items. A
 * table controller supplies a table as that view, with itself as data source and delegate.
 */
#include "kit/ViewController.h"

#include "kit/Application.h"

namespace kit {

View& ViewController::view() { return *viewRef(); }

const ViewRef& ViewController::viewRef() {
  if (!view_) {
    loadView();
    // A loadView override may set no view; a plain full-screen one then takes its place. Since
    // view_ is set before viewDidLoad runs, viewDidLoad can call view() without starting a second
    // load.
    if (!view_) view_ = std::make_shared<View>(kScreenBounds);
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(ViewRef value) {
  view_ = std::move(value);
  NoteChange();
}

void ViewController::setTitle(const std::optional<std::string>& value) {
  title_ = value;
  if (tabBarItem_) tabBarItem_->setTitle(value);
  NoteChange();
}

void ViewController::setLeftBarButtonItem(BarButtonItemRef value) {
  left_ = std::move(value);
  NoteChange();
}

void ViewController::setRightBarButtonItem(BarButtonItemRef value) {
  right_ = std::move(value);
  NoteChange();
}

void ViewController::setTabBarItem(TabBarItemRef value) {
  tabBarItem_ = std::move(value);
  NoteChange();
}

void ViewController::loadView() { setView(std::make_shared<View>(kScreenBounds)); }

TableView* TableViewController::tableView() { return dynamic_cast<TableView*>(&view()); }

void TableViewController::loadView() {
  auto table = std::make_shared<TableView>(kScreenBounds, style_);
  table->setDataSource(this);
  table->setDelegate(this);
  setView(table);
}

void TableViewController::viewWillAppear(bool) {
  TableView* table = tableView();
  // Later appearances keep the rows already loaded.
  if (table && !table->hasLoaded()) table->reloadData();
}

}  // namespace kit
