/*
 * Extracts the major number from the product type version in an "infoservice" answer: the text
 * before the first dot, with blanks trimmed, an optional sign and at most 18 digits. Anything else
 * yields nothing.
 */
#include "app/product_version.h"

#include <cctype>
#include <string>

namespace qvx {

std::optional<long long> productTypeVersion(const Json& infoservice) {
    if (!infoservice.is_object()) return std::nullopt;
    const auto field = infoservice.find("PRODUCTINFORMATION_PRODUCT_TYPE_VERSION");
    if (field == infoservice.end() || !field->is_string()) return std::nullopt;
    const std::string& text = field->get_ref<const std::string&>();
    // With no dot the whole text is used. Example: " 5.3.1" gives " 5", which becomes 5.
    std::string head = text.substr(0, text.find('.'));
    // Blanks around the number are tolerated, as is a sign.
    const auto first = head.find_first_not_of(" \t");
    const auto last = head.find_last_not_of(" \t");
    // Empty or all-blank text yields nothing.
    if (first == std::string::npos) return std::nullopt;
    head = head.substr(first, last - first + 1);
    // Skips a leading sign, so "-4.0" gives -4.
    std::size_t pos = (head[0] == '+' || head[0] == '-') ? 1 : 0;
    // A bare sign yields nothing. The 18-digit limit keeps the value within long long, so stoll
    // cannot overflow; letters, as in "4a.1", are caught in the loop below.
    if (pos == head.size() || head.size() - pos > 18) return std::nullopt;
    for (std::size_t i = pos; i < head.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(head[i]))) return std::nullopt;
    return std::stoll(head);
}

}  // namespace qvx
