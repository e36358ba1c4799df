// The values this product fixes at build time.
#pragma once

namespace quorvel::context {

inline constexpr const char* product_name = "Quorvel Workspace";
inline constexpr const char* version_text = "1.0.0";
inline constexpr const char* identifier = "com.talmeric.quorvel-workspace";
inline constexpr const char* frontend_folder = "../src";
inline constexpr const char* authors = "Talmeric <hola@talmeric.com>";
inline constexpr const char* description = "Quorvel Workspace Desktop App";
inline constexpr const char* package_name = "quorvix-workspace";
inline constexpr const char* maker_domain = "talmeric.com";
inline constexpr const char* product_domain = "quorvel.app";

}  // namespace quorvel::context
