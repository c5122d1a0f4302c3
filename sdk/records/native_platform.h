// The device that runs the test: six texts gathered once per test and copied into the
// measurement record. Plain identity semantics; no JSON or text form.
#pragma once

#include <string>
#include <utility>

namespace com::quorvex::qvxsdk {

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const std::string& brand() const = 0;
  virtual const std::string& connectionType() const = 0;
  virtual const std::string& id() const = 0;
  virtual const std::string& model() const = 0;
  virtual const std::string& name() const = 0;
  virtual const std::string& platform() const = 0;

 protected:
  Platform() = default;
  Platform(const Platform&) = default;
  Platform& operator=(const Platform&) = default;
};

class NativePlatform final : public Platform {
 public:
  /// The six texts in declaration order.
  NativePlatform(std::string platform, std::string name, std::string id, std::string brand,
                 std::string model, std::string connectionType)
      : platform_(std::move(platform)),
        name_(std::move(name)),
        id_(std::move(id)),
        brand_(std::move(brand)),
        model_(std::move(model)),
        connectionType_(std::move(connectionType)) {}

  const std::string& brand() const override { return brand_; }
  const std::string& connectionType() const override { return connectionType_; }
  const std::string& id() const override { return id_; }
  const std::string& model() const override { return model_; }
  const std::string& name() const override { return name_; }
  const std::string& platform() const override { return platform_; }

 private:
  std::string platform_;        ///< label of the client platform
  std::string name_;            ///< operating-system name and version
  std::string id_;              ///< device identifier: the host name
  std::string brand_;           ///< maker of the device
  std::string model_;           ///< model of the device
  std::string connectionType_;  ///< kind of network connection
};

}  // namespace com::quorvex::qvxsdk
