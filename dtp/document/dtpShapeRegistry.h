#pragma once
// The shape class registry: stored class names back to shape classes.

#include <functional>
#include <memory>
#include <string>

class TdtpShape;

using TShapeFactory = std::function<std::unique_ptr<TdtpShape>()>;

// Adds a class under its stored name; a name already there is not added again.
void RegisterShapeClass(const std::string& className, TShapeFactory factory);
template <class T>
void RegisterShapeClass() {
  RegisterShapeClass(T().ClassName(), [] { return std::make_unique<T>(); });
}
// The factory for a stored class name (exact, case matters); TdtpShape's when
// the name is not registered.
const TShapeFactory& FindShapeClass(const std::string& className);
bool IsShapeClassRegistered(const std::string& className);
