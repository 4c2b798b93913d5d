/*
 * Builds the whole text of one scrape from figures kept elsewhere: the route statistics and pool
 * loads in services.metrics, DatabaseStatistics and the password hasher. Everything is gathered
 * into metric families first and serialized once at the end. All routes append to the same two
 * families through addRoute, because the text format wants a metric's series together under one
 * name. Route counters are only read, not reset, so they go on growing from scrape to scrape. No
 * common lock covers the readings, so figures may be a few requests apart.
 */
#include "http/MetricsExposition.h"

#include "http/GatewayServices.h"
#include "storage/DatabaseStatistics.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <limits>
#include <vector>

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

namespace {

// Requests no route took are labelled with this route.
const char* const unroutedLabel = "unmatched";

// Knows counters and gauges only: another type would land in the gauge field, so addRoute fills
// its histogram by hand.
ClientMetric valued(MetricType type, double value, std::vector<ClientMetric::Label> labels = {}) {
    ClientMetric metric;
    metric.label = std::move(labels);
    if (type == MetricType::Counter)
        metric.counter.value = value;
    else
        metric.gauge.value = value;
    return metric;
}

MetricFamily single(const char* name, const char* help, MetricType type, double value) {
    // The type goes to both the family and the metric because the serializer reads the field that
    // the family's type names; if they differed, it would print 0.
    return {name, help, type, {valued(type, value)}};
}

std::vector<ClientMetric::Label> routeLabels(const RouteStats& route) {
    // An empty pattern marks the unrouted statistics, which RequestMetrics builds with empty
    // strings. Both cases carry the same label names, so the series stay comparable.
    if (route.pattern().empty()) return {{"method", ""}, {"route", unroutedLabel}};
    return {{"method", route.method()}, {"route", route.pattern()}};
}

void addRoute(const RouteStats& route, MetricFamily& requests, MetricFamily& latency) {
    std::vector<ClientMetric::Label> labels = routeLabels(route);
    for (int status = RouteStats::lowestStatus; status < RouteStats::lowestStatus + RouteStats::statusCount;
         ++status) {
        const std::uint64_t count = route.answered(status);
        // A route that answered only 200 and 404 gives two series here, not 500.
        if (count == 0) continue;
        // Copied, not moved: every further status and the histogram below still need the plain
        // labels.
        std::vector<ClientMetric::Label> withStatus = labels;
        withStatus.push_back({"status", std::to_string(status)});
        requests.metric.push_back(valued(MetricType::Counter, double(count), std::move(withStatus)));
    }
    // A route nobody called has no series: some eighty routes of empty buckets say nothing.
    ClientMetric histogram;
    histogram.label = std::move(labels);
    std::uint64_t cumulative = 0;
    for (std::size_t bucket = 0; bucket < RouteStats::bucketBounds.size(); ++bucket) {
        // inBucket counts each bucket alone, while Prometheus wants each bucket to include the
        // smaller ones: counts of 2, 0 and 3 go out as 2, 2 and 5.
        cumulative += route.inBucket(bucket);
        histogram.histogram.bucket.push_back({cumulative, RouteStats::bucketBounds[bucket]});
    }
    // The index one past the last bound holds the answers slower than every bound. It is added
    // before the test for zero, so a route with nothing but such answers is still shown.
    cumulative += route.inBucket(RouteStats::bucketBounds.size());
    if (cumulative == 0) return;
    // The infinite bucket and sample_count must be equal. Both use this one sum, so they agree
    // even if requests are recorded meanwhile.
    histogram.histogram.bucket.push_back({cumulative, std::numeric_limits<double>::infinity()});
    histogram.histogram.sample_count = cumulative;
    // Read apart from the buckets, so it may differ from them by an answer being recorded at this
    // moment.
    histogram.histogram.sample_sum = route.secondsSum();
    latency.metric.push_back(std::move(histogram));
}

} // namespace

std::string metricsExposition(const GatewayServices& services) {
    std::vector<MetricFamily> families;
    // The value is a constant 1; the information is in the version label.
    families.push_back({"pelko_gateway_build_info",
                        "The running gateway's version",
                        MetricType::Gauge,
                        {valued(MetricType::Gauge, 1, {{"version", PELKO_VERSION}})}});

    MetricFamily requests{"pelko_http_requests_total",
                          "Answered requests by route pattern and status",
                          MetricType::Counter,
                          {}};
    MetricFamily latency{"pelko_http_request_duration_seconds",
                         "Time from a request's head to the last byte of its answer",
                         MetricType::Histogram,
                         {}};
    const RequestMetrics& metrics = services.metrics;
    for (const RouteStats& route : metrics.routes())
        addRoute(route, requests, latency);
    // The unrouted statistics are not among routes() and need a call of their own.
    addRoute(metrics.unrouted(), requests, latency);
    families.push_back(std::move(requests));
    families.push_back(std::move(latency));
    families.push_back(single("pelko_http_requests_in_flight", "Requests being read, handled or answered",
                              MetricType::Gauge, double(metrics.inFlight())));

    MetricFamily queued{"pelko_worker_queue_length", "Requests waiting for a worker", MetricType::Gauge, {}};
    MetricFamily busy{"pelko_workers_busy", "Workers handling a request", MetricType::Gauge, {}};
    // Each pool's two figures come from one call of its watch. Once the pools are forgotten, both
    // families go out without series.
    for (const auto& [pool, load] : metrics.poolLoads()) {
        queued.metric.push_back(valued(MetricType::Gauge, double(load.queued), {{"pool", pool}}));
        busy.metric.push_back(valued(MetricType::Gauge, double(load.busy), {{"pool", pool}}));
    }
    families.push_back(std::move(queued));
    families.push_back(std::move(busy));

    families.push_back(single("pelko_database_errors_total", "Failed database statements and connections",
                              MetricType::Counter, double(DatabaseStatistics::errors())));
    families.push_back(single("pelko_database_reconnects_total",
                              "Database connections opened anew after the server dropped them",
                              MetricType::Counter, double(DatabaseStatistics::reconnects())));

    // Loaded once, so that the three families below describe the same reading.
    const PasswordHasher::Load hashes = services.passwords.load();
    families.push_back(single("pelko_password_hashes_running", "Password hashes being computed",
                              MetricType::Gauge, hashes.running));
    families.push_back(single("pelko_password_hash_queue_length",
                              "Sign-ins and registrations waiting to hash", MetricType::Gauge,
                              hashes.waiting));
    families.push_back(single("pelko_password_hashes_refused_total",
                              "Sign-ins and registrations answered 503 for want of a hash slot",
                              MetricType::Counter, double(hashes.refused)));
    return prometheus::TextSerializer().Serialize(families);
}
