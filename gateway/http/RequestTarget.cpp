#include "http/RequestTarget.h"

#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/url.hpp>

std::optional<RequestTarget> RequestTarget::parse(std::string_view target) {
    auto parsed = target.starts_with('/') ? boost::urls::parse_origin_form(target)
                                          : boost::urls::parse_absolute_uri(target);
    if (!parsed) return std::nullopt;
    boost::urls::url normalised(*parsed);
    normalised.normalize_path();
    // Read back from the normalised text: in Boost 1.81 the decoded path of a
    // url just normalised keeps its length from before.
    const auto url = boost::urls::parse_uri_reference(normalised.buffer());
    if (!url) return std::nullopt;
    RequestTarget result;
    result.path = std::string(url->path());
    if (result.path.empty()) result.path.push_back('/');
    // Dot segments above the root are left by the normaliser: no route lies there.
    const bool climbs = result.path == "/.." || result.path.starts_with("/../");
    if (result.path.front() != '/' || climbs || result.path.find('\0') != std::string::npos)
        return std::nullopt;
    for (const auto& param : url->params())
        result.params.emplace(param.key, param.value);
    return result;
}

std::multimap<std::string, std::string> RequestTarget::formFields(std::string_view body) {
    std::multimap<std::string, std::string> fields;
    const auto parsed = boost::urls::parse_query(body);
    if (!parsed) return fields;
    boost::urls::encoding_opts form;
    form.space_as_plus = true;
    for (const auto& field : *parsed)
        fields.emplace(field.key.decode(form), field.has_value ? field.value.decode(form) : std::string());
    return fields;
}
