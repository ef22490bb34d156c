// Translation unit that builds the shared precompiled header; it holds no code.
