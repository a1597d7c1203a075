// Placeholder until the module spine lands.
