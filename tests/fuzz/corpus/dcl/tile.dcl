name : tile {
    height = 15;
    width = 20;
}
