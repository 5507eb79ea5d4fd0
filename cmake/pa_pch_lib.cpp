// Carries the precompiled headers shared by the libraries.
