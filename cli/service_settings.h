// The settings that name the Quorvex service itself, kept together so that pointing the
// program at another deployment touches one file.
#pragma once

#include <string_view>

/// The API host that requests go to unless "--api-host" names another.
inline constexpr std::string_view SERVICE_API_HOST = "api.quorvex.net";

/// The service's web domain, named in the usage text.
inline constexpr std::string_view SERVICE_WEB_DOMAIN = "quorvex.net";

/// Scheme and host of the result pages, without a trailing slash; a result lives at
/// RESULT_PAGE_ADDRESS + "/result/" + its test ID.
inline constexpr std::string_view RESULT_PAGE_ADDRESS = "https://www.quorvex.net";
