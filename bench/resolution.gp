# Render time against resolution, portal and direct render, from portal_bench's series.
#   gnuplot -e "data='resolution.dat'; out='perf_resolution.png'" resolution.gp
set terminal pngcairo size 800,500 font ",11"
set output out
set title "Render time against resolution (2 threads, 1 sample per pixel)"
set xlabel "picture width = height (pixels)"
set ylabel "render time (ms)"
set key left top
set grid
plot data using 1:2 with linespoints lw 2 pt 7 title "portal (quad with the Vorn shader)", \
     data using 1:3 with linespoints lw 2 pt 5 title "direct render of the referenced scene"
