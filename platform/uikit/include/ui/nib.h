#pragma once
// Nibs: named factories that build a view tree, bind outlets on their owner and return the
// top-level objects. Outlets do not own: the returned objects (and their trees) are the owners.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/object.h"

namespace ui {

using NibObjects = std::vector<std::shared_ptr<Object>>;
// Builds the nib for `owner` (the File's Owner, may be null; factories dynamic_cast it to the
// class they expect), binds its outlets and actions, returns the top-level objects in order.
using NibFactory = std::function<NibObjects(Object* owner)>;

class NibRegistry {
 public:
  static NibRegistry& shared();
  // Replaces an earlier factory of the same name.
  void registerNib(const std::string& name, NibFactory factory);
  void unregisterNib(const std::string& name);
  bool hasNib(const std::string& name) const;
  // The objects the factory returns; none (and a log line) for an unknown name.
  NibObjects loadNib(const std::string& name, Object* owner) const;
  // Number of loads per name so far (tests).
  int loadCount(const std::string& name) const;
  void reset();

 private:
  std::map<std::string, NibFactory> factories_;
  mutable std::map<std::string, int> loads_;
};

// The first object of type T among `objects`, or none.
template <typename T>
std::shared_ptr<T> firstObjectOf(const NibObjects& objects) {
  for (const auto& o : objects)
    if (auto t = std::dynamic_pointer_cast<T>(o)) return t;
  return nullptr;
}

// Registers a nib at static-initialisation time: `static ui::NibRegistration r("Name", fn);`
struct NibRegistration {
  NibRegistration(const std::string& name, NibFactory factory) {
    NibRegistry::shared().registerNib(name, std::move(factory));
  }
};

}  // namespace ui
