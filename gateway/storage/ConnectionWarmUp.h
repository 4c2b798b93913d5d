#pragma once

class DatabaseProvider;

// Opens the calling thread's connection and runs, once, the reads that every
// signed-in client's refresh and download make, for an account that does not exist. A new
// PostgreSQL server process loads the descriptions of the tables it touches on
// its first statements and the connection prepares each statement on its first
// use; done before the first request, neither lands on a client's wait. A
// failure is left for the first request to meet and report.
void warmUpConnection(DatabaseProvider& databases) noexcept;
