// Placeholder until the framework holds code.
